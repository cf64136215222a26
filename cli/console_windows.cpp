#include "cli/console.h"

#include "rtl/sysutils.h"

#include <windows.h>

namespace {

TFileHandle::Native NativeOf(HANDLE handle) {
    // A process started without a stream has a null handle there; it counts as none.
    return handle ? reinterpret_cast<TFileHandle::Native>(handle) : TFileHandle::None;
}

} // namespace

void PrepareStandardStreams() {
    // Windows has no signal for a vanished reader: the write fails with ERROR_NO_DATA or
    // ERROR_BROKEN_PIPE, and a missing stream is a null handle that no later open can take.
}

bool StandardOutputOpen() {
    return StandardOutput() != TFileHandle::None;
}

TFileHandle::Native StandardOutput() {
    return NativeOf(GetStdHandle(STD_OUTPUT_HANDLE));
}

TFileHandle::Native StandardError() {
    return NativeOf(GetStdHandle(STD_ERROR_HANDLE));
}

std::string LastWriteErrorText() {
    return SysErrorMessage(GetLastError());
}

void ExitAtOnce(int code) {
    // ExitProcess would run the DLLs' detach code under threads that may hold their locks.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}
