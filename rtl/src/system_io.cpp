// Untyped file reading over the Win32 file calls, with failures kept as a status code.

#include "rtl/system_io.h"

#include <cstdint>

int FileMode = 2;

namespace {

// Like the run-time's own status, one per thread and kept until IOResult reads it.
thread_local int ioStatus = 0;

void RecordStatus(int code) {
    ioStatus = code;
}

void RecordLastError() {
    const DWORD code = GetLastError();
    // A failed call that left no code still has to read as a failure.
    ioStatus =
        code != ERROR_SUCCESS ? static_cast<int>(code) : static_cast<int>(ERROR_INVALID_FUNCTION);
}

void CloseHandleOf(TUntypedFile& F) {
    if (!CloseHandle(F.Handle))
        RecordLastError();
    F.Handle = INVALID_HANDLE_VALUE;
    F.Open = false;
}

struct OpenMode {
    DWORD access;
    DWORD share;
};

} // namespace

TUntypedFile::~TUntypedFile() {
    if (Open)
        CloseHandle(Handle);
}

void AssignFile(TUntypedFile& F, const std::string& path) {
    if (F.Open)
        CloseHandleOf(F);
    F.Name = path;
}

void Reset(TUntypedFile& F, int recSize) {
    if (F.Open)
        CloseHandleOf(F);
    if (recSize <= 0) {
        RecordStatus(static_cast<int>(ERROR_INVALID_PARAMETER));
        return;
    }
    static constexpr OpenMode modes[] = {
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    const int mode = FileMode & 3;
    if (mode == 3) {
        RecordStatus(ioInvalidFileAccess);
        return;
    }
    // OPEN_EXISTING: a read never creates the file it was asked to test.
    HANDLE handle = CreateFileA(F.Name.c_str(), modes[mode].access, modes[mode].share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RecordLastError();
        return;
    }
    F.Handle = handle;
    F.RecSize = recSize;
    F.Open = true;
}

void BlockRead(TUntypedFile& F, void* buf, int count, int* result) {
    if (result)
        *result = 0;
    if (!F.Open) {
        RecordStatus(ioFileNotOpen);
        return;
    }
    const std::uint64_t wanted =
        static_cast<std::uint64_t>(count) * static_cast<unsigned>(F.RecSize);
    if (count < 0 || wanted > 0xFFFFFFFFu) {
        RecordStatus(static_cast<int>(ERROR_INVALID_PARAMETER));
        return;
    }
    DWORD bytesRead = 0;
    if (!ReadFile(F.Handle, buf, static_cast<DWORD>(wanted), &bytesRead, nullptr)) {
        RecordLastError();
        return;
    }
    if (result)
        *result = static_cast<int>(bytesRead / static_cast<unsigned>(F.RecSize));
    else if (bytesRead < wanted)
        RecordStatus(ioReadBeyondEnd);
}

void BlockRead(TUntypedFile& F, void* buf, int count) {
    BlockRead(F, buf, count, nullptr);
}

void CloseFile(TUntypedFile& F) {
    if (!F.Open) {
        RecordStatus(ioFileNotOpen);
        return;
    }
    CloseHandleOf(F);
}

int IOResult() {
    const int status = ioStatus;
    ioStatus = 0;
    return status;
}
