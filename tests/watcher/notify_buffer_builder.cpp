#include "tests/watcher/notify_buffer_builder.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::size_t HeaderSize = 12;
constexpr std::size_t JunkUnits = 3;

std::size_t AlignUp(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

} // namespace

NotifyBufferBuilder::NotifyBufferBuilder(std::size_t size) : bytes_(size, 0) {}

NotifyBufferBuilder& NotifyBufferBuilder::Add(DWORD action, std::u16string_view name) {
    const std::size_t offset = AlignUp(end_);
    Place(offset, action, name);
    if (!offsets_.empty())
        SetNext(offsets_.back(), static_cast<DWORD>(offset - offsets_.back()));
    offsets_.push_back(offset);
    // Junk after the name, as far as the buffer allows; the next entry starts after it.
    std::size_t junk = offset + HeaderSize + name.size() * 2;
    const std::size_t junkEnd = std::min(AlignUp(junk + JunkUnits * 2), bytes_.size());
    for (; junk < junkEnd; ++junk)
        bytes_[junk] = junk % 2 == 0 ? BYTE{'~'} : BYTE{0};
    end_ = junkEnd;
    return *this;
}

NotifyBufferBuilder& NotifyBufferBuilder::Place(std::size_t offset, DWORD action,
                                                std::u16string_view name) {
    const std::size_t nameBytes = name.size() * 2;
    if (offset + HeaderSize + nameBytes > bytes_.size())
        throw std::length_error("entry does not fit the test buffer");
    WriteDword(offset, 0);
    WriteDword(offset + 4, action);
    WriteDword(offset + 8, static_cast<DWORD>(nameBytes));
    for (std::size_t i = 0; i < name.size(); ++i) {
        bytes_[offset + HeaderSize + 2 * i] = static_cast<BYTE>(name[i] & 0xFF);
        bytes_[offset + HeaderSize + 2 * i + 1] = static_cast<BYTE>(name[i] >> 8);
    }
    return *this;
}

NotifyBufferBuilder& NotifyBufferBuilder::SetNext(std::size_t offset, DWORD value) {
    WriteDword(offset, value);
    return *this;
}

NotifyBufferBuilder& NotifyBufferBuilder::SetNameLength(std::size_t offset, DWORD value) {
    WriteDword(offset + 8, value);
    return *this;
}

void NotifyBufferBuilder::WriteDword(std::size_t offset, DWORD value) {
    for (int i = 0; i < 4; ++i)
        bytes_.at(offset + i) = static_cast<BYTE>(value >> (8 * i));
}
