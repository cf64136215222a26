// Untyped file reading with I/O errors recorded as a status code instead of raised.
#pragma once

#include <windows.h>

#include <string>

/// The open mode used by Reset: 0 = read only with read and write sharing, 1 = write only,
/// 2 = read and write. Main thread only.
extern int FileMode;

/// An untyped file of the run-time library.
struct TUntypedFile {
    HANDLE Handle = INVALID_HANDLE_VALUE;
    std::string Name;
    int RecSize = 128;
    bool Open = false;

    TUntypedFile() = default;
    TUntypedFile(const TUntypedFile&) = delete;
    TUntypedFile& operator=(const TUntypedFile&) = delete;
    /// A file still open is closed, so no handle ever leaks.
    ~TUntypedFile();
};

/// Run-time I/O error codes recorded by the routines below.
constexpr int ioReadBeyondEnd = 100;
constexpr int ioFileNotOpen = 103;
/// FileMode holds an access mode other than 0, 1 or 2.
constexpr int ioInvalidFileAccess = 12;

/// Binds the path to F and marks F closed (a file still open is closed first).
void AssignFile(TUntypedFile& F, const std::string& path);
/// Opens an existing file per FileMode, never creating one; an open F is closed first.
/// Failure: F stays closed and the system's error code is recorded.
void Reset(TUntypedFile& F, int recSize);
/// Reads count records into buf. A short read keeps what came and records ioReadBeyondEnd.
void BlockRead(TUntypedFile& F, void* buf, int count);
/// Reads count records into buf; *result gets the number of whole records read, and a short
/// read is not an error.
void BlockRead(TUntypedFile& F, void* buf, int count, int* result);
/// Closes F; on a file that is not open it only records ioFileNotOpen.
void CloseFile(TUntypedFile& F);
/// The status code of the last failed routine on this thread, then 0 again.
int IOResult();
