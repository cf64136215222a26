// The executable-header test: the first three bytes of a file, read once through the
// run-time's file routines.

#include "check/executable_header.h"

#include "rtl/file_below.h"
#include "rtl/system_io.h"

namespace {

bool IsExecutableHeader(const unsigned char (&header)[3]) {
    return header[0] == 'M' && header[1] == 'Z' && (header[2] == 0x90 || header[2] == 'P');
}

} // namespace

bool HasExecutableHeader(const std::string& path) {
    // A status left over from an earlier failure on this thread must not count against this file.
    IOResult();

    TUntypedFile F;
    AssignFile(F, path);
    FileMode = 0;
    Reset(F, 1);
    if (IOResult() != 0)
        return false;

    // Starts zeroed and is filled only by this file's read, so no byte of an earlier file can
    // complete a short one.
    unsigned char header[3] = {0, 0, 0};
    BlockRead(F, header, 3);
    const int readStatus = IOResult();
    // Closed before the bytes are looked at, so the file is never held across what the caller
    // does with a hit.
    CloseFile(F);
    IOResult();
    if (readStatus != 0)
        return false;

    return IsExecutableHeader(header);
}

bool HasExecutableHeader(const TFileHandle& file) {
    unsigned char header[3] = {0, 0, 0};
    std::size_t got = 0;
    while (got < sizeof header) {
        std::size_t n = 0;
        if (FileReadAt(file, header + got, sizeof header - got, got, n) || n == 0)
            return false;
        got += n;
    }
    return IsExecutableHeader(header);
}

bool HasExecutableHeaderBelow(const std::string& folder, const std::string& relative) {
    std::error_code error;
    return HasExecutableHeaderBelow(folder, relative, error);
}

bool HasExecutableHeaderBelow(const std::string& folder, const std::string& relative,
                              std::error_code& error) {
    const TFileHandle file = FileOpenBelow(folder, relative, error);
    return file && HasExecutableHeader(file);
}
