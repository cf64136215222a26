#include "platform/posix/changes/change_queue.h"

#include <cstddef>
#include <cstring>

namespace nolvar::win32 {

namespace {

constexpr std::size_t kHeaderSize = offsetof(FILE_NOTIFY_INFORMATION, FileName);

std::size_t AlignUp(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

void PutDword(unsigned char* at, DWORD value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

std::size_t ChangeQueue::RecordSize(std::size_t nameUnits) {
    return kHeaderSize + nameUnits * sizeof(char16_t);
}

// An entry repeats one still held when the same name already has a held entry with the same
// action since the name last started a new life. So the second "modified" of a file is
// dropped, and so is a second "added" from the race between listing a new folder and its
// own events; but "added, removed, added" keeps all three, and rename halves always stay.
bool ChangeQueue::Repeats(DWORD action, const std::u16string& name) const {
    if (action < FILE_ACTION_ADDED || action > FILE_ACTION_MODIFIED)
        return false;
    auto it = names_.find(name);
    if (it == names_.end())
        return false;
    const std::uint64_t last = it->second.last[action];
    return last != 0 && last >= it->second.reset && last >= OldestHeldSeq();
}

void ChangeQueue::Remember(DWORD action, const std::u16string& name, std::uint64_t seq) {
    if (action >= FILE_ACTION_ADDED && action <= FILE_ACTION_MODIFIED) {
        NameState& state = names_[name];
        state.last[action] = seq;
        if (action != FILE_ACTION_MODIFIED)
            state.reset = seq;
    } else if (auto it = names_.find(name); it != names_.end()) {
        it->second.reset = seq;
    }
}

bool ChangeQueue::Add(DWORD action, std::u16string name) {
    if (Repeats(action, name))
        return false;
    const std::uint64_t seq = nextSeq_++;
    Remember(action, name, seq);
    heldBytes_ += AlignUp(RecordSize(name.size()));
    held_.push_back({action, std::move(name), seq});
    return true;
}

DWORD ChangeQueue::Fill(void* buffer, DWORD length) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t offset = 0;
    std::size_t previous = 0;
    DWORD written = 0;
    while (!held_.empty()) {
        const Entry& entry = held_.front();
        const std::size_t size = RecordSize(entry.name.size());
        if (offset + size > length) {
            if (offset == 0) {
                // No request of this size could ever take it; Windows too completes the
                // request without entries then.
                heldBytes_ -= AlignUp(size);
                held_.pop_front();
            }
            break;
        }
        if (offset > 0)
            PutDword(out + previous, static_cast<DWORD>(offset - previous));
        PutDword(out + offset, 0);
        PutDword(out + offset + 4, entry.action);
        PutDword(out + offset + 8, static_cast<DWORD>(entry.name.size() * sizeof(char16_t)));
        std::memcpy(out + offset + kHeaderSize, entry.name.data(),
                    entry.name.size() * sizeof(char16_t));
        written = static_cast<DWORD>(offset + size);
        previous = offset;
        offset = AlignUp(offset + size);
        heldBytes_ -= AlignUp(size);
        held_.pop_front();
    }
    ForgetDelivered();
    return written;
}

// Keeps the per-name record from growing without bound while entries keep flowing through.
void ChangeQueue::ForgetDelivered() {
    if (held_.empty()) {
        names_.clear();
        return;
    }
    if (names_.size() <= 2 * held_.size() + 64)
        return;
    const std::uint64_t oldest = OldestHeldSeq();
    std::erase_if(names_, [oldest](const auto& item) {
        const NameState& state = item.second;
        for (std::uint64_t seq : state.last)
            if (seq >= oldest)
                return false;
        return state.reset < oldest;
    });
}

void ChangeQueue::Clear() {
    held_.clear();
    names_.clear();
    heldBytes_ = 0;
}

} // namespace nolvar::win32
