// The write-everything loop on Windows handles. An anonymous pipe cannot be waited on for
// room, so the stop event is checked before every piece instead: a write already blocked on a
// full pipe ends only when the reader takes bytes or goes away.

#include "rtl/write_all.h"

#include <windows.h>

#include <algorithm>

namespace {

/// A pipe's buffer takes this much at once on every Windows version; smaller pieces let the
/// stop event be seen between them.
constexpr std::size_t kPieceWithStop = 4096;
/// WriteFile takes a DWORD count.
constexpr std::size_t kLargestPiece = 1u << 30;

HANDLE AsHandle(TFileHandle::Native native) {
    return reinterpret_cast<HANDLE>(native);
}

bool StopSignalled(HANDLE stop) {
    return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

} // namespace

WriteResult WriteAll(TFileHandle::Native file, std::string_view bytes, TFileHandle::Native stop,
                     std::size_t* done) {
    std::size_t ignored = 0;
    std::size_t& sent = done ? *done : ignored;
    sent = 0;
    const HANDLE handle = AsHandle(file);
    const bool haveStop = stop != TFileHandle::None;
    while (!bytes.empty()) {
        if (haveStop && StopSignalled(AsHandle(stop)))
            return WriteResult::Stopped;
        const std::size_t piece = std::min(bytes.size(), haveStop ? kPieceWithStop : kLargestPiece);
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(piece), &written, nullptr)) {
            const DWORD error = GetLastError();
            // ERROR_NO_DATA: the pipe is being closed by its reader.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)
                return WriteResult::Closed;
            return WriteResult::Failed;
        }
        bytes.remove_prefix(written);
        sent += written;
    }
    return WriteResult::Written;
}
