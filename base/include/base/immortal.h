// A process-wide object that is built on first use and never destroyed.
#pragma once

#include <new>
#include <utility>

namespace nolvar {

/// Holds a T whose destructor never runs. Threads that are still blocked while the process
/// exits (a watcher nobody stopped, a thread waiting in the hand-over to the main thread) keep
/// using such objects after static destructors have run, so anything they may touch must
/// outlive them.
template <class T> class Immortal {
  public:
    template <class... Args> explicit Immortal(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace nolvar
