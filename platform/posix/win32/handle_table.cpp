#include "platform/posix/win32/kernel_object.h"

#include "base/immortal.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace nolvar::win32 {

namespace {

// Values step by 4 as Windows' do and come from a 64-bit counter that never wraps in practice,
// so a handle that was closed can never name a later object: a stop packet posted to a port
// that has gone fails instead of reaching whichever port came next.
class HandleTable {
  public:
    HANDLE Insert(std::shared_ptr<KernelObject> object) {
        std::lock_guard lock(mutex_);
        const std::uint64_t value = (++counter_) * 4;
        objects_.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
    }

    std::shared_ptr<KernelObject> Find(HANDLE handle) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(Key(handle));
        return it == objects_.end() ? nullptr : it->second;
    }

    std::shared_ptr<KernelObject> Remove(HANDLE handle) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(Key(handle));
        if (it == objects_.end())
            return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

  private:
    static std::uint64_t Key(HANDLE handle) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    }

    std::mutex mutex_;
    std::uint64_t counter_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<KernelObject>> objects_;
};

HandleTable& Table() {
    static Immortal<HandleTable> table;
    return table.get();
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    return Table().Insert(std::move(object));
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    return Table().Find(handle);
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
    return Table().Remove(handle);
}

} // namespace nolvar::win32

BOOL CloseHandle(HANDLE hObject) {
    auto object = nolvar::win32::RemoveHandle(hObject);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Close();
    return TRUE;
}
