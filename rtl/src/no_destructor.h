// Static storage whose object is built once and never destroyed.
#pragma once

#include <new>
#include <utility>

namespace rtl_detail {

/// Holds a T that lives until the process ends: threads still blocked on it while static
/// destructors run at exit must find it intact.
template <class T> class NoDestructor {
  public:
    template <class... Args> explicit NoDestructor(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    ~NoDestructor() = default;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace rtl_detail
