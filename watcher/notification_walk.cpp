#include "watcher/notification_walk.h"

#include <cstring>
#include <optional>

namespace {

/// One entry as found in the buffer; name holds FileNameLength bytes.
struct NotifyEntry {
    DWORD nextEntryOffset = 0;
    DWORD action = 0;
    std::span<const BYTE> name;
};

// Entries are read with memcpy: a damaged next offset may leave an entry unaligned.
DWORD ReadDword(std::span<const BYTE> buffer, std::size_t offset) {
    DWORD value;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

/// The entry at offset (which is at most buffer.size()), or none when its header, its name or
/// the next entry's header would reach past the end of buffer.
std::optional<NotifyEntry> EntryAt(std::span<const BYTE> buffer, std::size_t offset) {
    const std::size_t room = buffer.size() - offset;
    if (room < NotifyEntryHeaderSize)
        return std::nullopt;
    NotifyEntry entry;
    entry.nextEntryOffset = ReadDword(buffer, offset);
    entry.action = ReadDword(buffer, offset + 4);
    const DWORD nameLength = ReadDword(buffer, offset + 8);
    if (nameLength > room - NotifyEntryHeaderSize)
        return std::nullopt;
    if (entry.nextEntryOffset != 0 &&
        (entry.nextEntryOffset > room || room - entry.nextEntryOffset < NotifyEntryHeaderSize))
        return std::nullopt;
    entry.name = buffer.subspan(offset + NotifyEntryHeaderSize, nameLength);
    return entry;
}

constexpr std::size_t kMaxBytesPerUnit = 4;

/// The code units in the API's own type: wchar_t on Windows, char16_t where the POSIX layer
/// declares it; both are UTF-16 code units.
using WideUnits = std::basic_string<WCHAR>;

/// The name's UTF-16 code units as an 8-bit string; "" when there are none or the conversion
/// fails. units is scratch space kept across the entries of one walk.
std::string ConvertName(std::span<const BYTE> nameBytes, WideUnits& units) {
    const int count = static_cast<int>(nameBytes.size() / sizeof(WCHAR));
    if (count == 0)
        return {};
    units.resize(static_cast<std::size_t>(count));
    std::memcpy(units.data(), nameBytes.data(), units.size() * sizeof(WCHAR));
    // One call into room for the longest result instead of a call that only measures: no code
    // page takes more than 4 bytes for one UTF-16 unit, so the conversion always fits.
    std::string text(static_cast<std::size_t>(count) * kMaxBytesPerUnit, '\0');
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, units.data(), count, text.data(),
                                         static_cast<int>(text.size()), nullptr, nullptr);
    if (size <= 0)
        return {};
    text.resize(static_cast<std::size_t>(size));
    return text;
}

} // namespace

void ForEachNotifiedName(std::span<const BYTE> buffer,
                         const std::function<void(const std::string& name)>& visit) {
    WideUnits units;
    for (std::size_t offset = 0;;) {
        const std::optional<NotifyEntry> entry = EntryAt(buffer, offset);
        if (!entry)
            return;
        visit(ConvertName(entry->name, units));
        if (entry->nextEntryOffset == 0)
            return;
        offset += entry->nextEntryOffset;
    }
}

void WalkNotifications(std::span<const BYTE> buffer, const std::string& directory,
                       std::string& oldFileName, TWFSCallBack callBack,
                       const std::function<bool()>& terminated) {
    // One record for the whole walk: OldFileName is written only by action 5 entries, so other
    // records carry the latest one seen earlier in this walk.
    TInfoCallBack record;
    WideUnits units;
    std::size_t offset = 0;
    for (;;) {
        const std::optional<NotifyEntry> entry = EntryAt(buffer, offset);
        if (!entry)
            return;
        record.Action = static_cast<std::int32_t>(entry->action);
        record.Directory = directory;
        // The name exactly as the file system holds it: on this platform a name may begin or
        // end with blanks or control bytes, and a trimmed name would test a different file.
        record.FileName = ConvertName(entry->name, units);
        // The old name is kept before the callback runs, so that it survives a callback that
        // raises and pairs with an action 5 entry arriving in a later completion.
        if (entry->action == FILE_ACTION_RENAMED_OLD_NAME)
            oldFileName = record.FileName;
        else if (entry->action == FILE_ACTION_RENAMED_NEW_NAME)
            record.OldFileName = oldFileName;
        if (callBack)
            callBack(record);
        // The flag is asked only once the entry in hand has been delivered.
        if (entry->nextEntryOffset == 0 || (terminated && terminated()))
            return;
        offset += entry->nextEntryOffset;
    }
}
