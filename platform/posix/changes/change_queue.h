// The changes a folder handle holds until a request takes them.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace nolvar::win32 {

/// Held change entries in arrival order, written out as FILE_NOTIFY_INFORMATION records.
class ChangeQueue {
  public:
    /// Holds an entry unless it repeats one still held (see the .cpp); true when added.
    bool Add(DWORD action, std::u16string name);
    bool Empty() const { return held_.empty(); }
    /// The space the held entries take as FILE_NOTIFY_INFORMATION records.
    std::size_t HeldBytes() const { return heldBytes_; }
    /// Writes as many whole entries as fit into buffer and returns the bytes written; the rest
    /// stay held. An entry too large for the whole buffer is dropped and 0 returned for it
    /// (the desk then completes the request with ERROR_FILENAME_EXCED_RANGE).
    DWORD Fill(void* buffer, DWORD length);
    /// Drops everything held.
    void Clear();

    /// The size of one record with a name of nameUnits UTF-16 units, before padding.
    static std::size_t RecordSize(std::size_t nameUnits);

  private:
    struct Entry {
        DWORD action;
        std::u16string name;
        std::uint64_t seq;
    };
    // Per name: the sequence number of its latest held entry of each action 1..3, and of its
    // latest entry that starts a new life of the name (added, removed or renamed).
    struct NameState {
        std::array<std::uint64_t, 4> last{};
        std::uint64_t reset = 0;
    };

    bool Repeats(DWORD action, const std::u16string& name) const;
    void Remember(DWORD action, const std::u16string& name, std::uint64_t seq);
    void ForgetDelivered();
    std::uint64_t OldestHeldSeq() const { return held_.empty() ? nextSeq_ : held_.front().seq; }

    std::deque<Entry> held_;
    std::unordered_map<std::u16string, NameState> names_;
    std::uint64_t nextSeq_ = 1;
    std::size_t heldBytes_ = 0;
};

} // namespace nolvar::win32
