#include <windows.h>

#include "platform/posix/changes/blind_folder.h"
#include "platform/posix/changes/scan_settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

struct MessageText {
    DWORD code;
    std::string_view text;
};

// Windows' own English texts, so that messages read the same on both systems. The one
// exception is the quota error: on Linux it is only ever the inotify watch limit, and the user
// needs to know which limit to raise.
constexpr MessageText kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY,
     "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_OUTOFMEMORY,
     "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NOT_READY, "The device is not ready.\r\n"},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device.\r\n"},
    {ERROR_READ_FAULT, "The system cannot read from the specified device.\r\n"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_HANDLE_EOF, "Reached the end of the file.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BROKEN_PIPE, "The pipe has been ended.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {WAIT_TIMEOUT, "The wait operation timed out.\r\n"},
    {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for message number 0x%1 in the "
                             "message file for %2.\r\n"},
    {ERROR_ABANDONED_WAIT_0, "ERROR_ABANDONED_WAIT_0\r\n"},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit "
                              "or an application request.\r\n"},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress.\r\n"},
    {ERROR_FILE_INVALID,
     "The volume for a file has been externally altered so that the opened file is no longer "
     "valid: the watched folder was moved, renamed or deleted, and nothing is reported until "
     "it is back at its path.\r\n"},
    {ERROR_NOTIFY_ENUM_DIR,
     "A notify change request is being completed and the information is not being returned in "
     "the caller's buffer. The caller now needs to enumerate the files to find the changes.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {ERROR_NO_SYSTEM_RESOURCES,
     "Insufficient system resources exist to complete the requested service.\r\n"},
    {ERROR_NOT_ENOUGH_QUOTA,
     "Not enough quota is available to process this command: the limit of watched folders "
     "(fs.inotify.max_user_watches) has been reached.\r\n"},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system.\r\n"},
};

const MessageText* FindMessage(DWORD code) {
    auto it = std::find_if(std::begin(kMessages), std::end(kMessages),
                           [code](const MessageText& m) { return m.code == code; });
    return it == std::end(kMessages) ? nullptr : it;
}

} // namespace

// Only system messages are supported, and none of them carries inserts that need arguments;
// FORMAT_MESSAGE_ALLOCATE_BUFFER would need LocalFree, which the layer does not offer.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID /*lpSource*/, DWORD dwMessageId, DWORD /*dwLanguageId*/,
                     LPSTR lpBuffer, DWORD nSize, va_list* /*Arguments*/) {
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) ||
        (dwFlags & FORMAT_MESSAGE_FROM_STRING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The layer's own warnings name the scanning interval in force.
    std::string scanWarning = nolvar::win32::ScanWarningText(dwMessageId);
    if (scanWarning.empty())
        scanWarning = nolvar::win32::BlindFolderText(dwMessageId);
    const MessageText* message = FindMessage(dwMessageId);
    if (!message && scanWarning.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::string_view text = message ? message->text : std::string_view(scanWarning);
    if (!lpBuffer || nSize <= text.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpBuffer, text.data(), text.size());
    lpBuffer[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
}
