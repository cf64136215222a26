// Builds notification buffers byte by byte, the way the system lays them out, so that the walk
// can be fed well-formed, garbage-laden and damaged buffers without any watcher behind them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

class NotifyBufferBuilder {
  public:
    /// A buffer of size bytes, all zero.
    explicit NotifyBufferBuilder(std::size_t size = 4097);

    /// Appends an entry at the next 4-byte boundary and links the previous entry to it. The
    /// bytes after the name, up to the next entry, are filled with visible junk ('~'), so that
    /// a walk that reads past a name picks it up.
    NotifyBufferBuilder& Add(DWORD action, std::u16string_view name);
    /// Writes an entry at offset with next offset 0, linking nothing to it.
    NotifyBufferBuilder& Place(std::size_t offset, DWORD action, std::u16string_view name);
    /// Overwrites a field of the entry that starts at offset.
    NotifyBufferBuilder& SetNext(std::size_t offset, DWORD value);
    NotifyBufferBuilder& SetNameLength(std::size_t offset, DWORD value);

    /// Where the index-th entry appended by Add starts.
    std::size_t OffsetOf(std::size_t index) const { return offsets_.at(index); }
    std::span<const BYTE> Bytes() const { return bytes_; }

  private:
    void WriteDword(std::size_t offset, DWORD value);

    std::vector<BYTE> bytes_;
    std::vector<std::size_t> offsets_;
    std::size_t end_ = 0;
};
