#include "toolkit/stdctrls.h"

#include "base/name_escape.h"
#include "toolkit/src/native_list.h"

// The lines themselves are kept here, for every backend: a file name that is not valid in the
// system's text encoding is shown with replacement characters, but must still name that very
// file when it is read back. What is shown is escaped as the log writes names, so that no name
// can break its line or turn the text after it around.

int TListBox::Add(const std::string& line, int tag) {
    lines_.push_back({line, tag, {}});
    toolkit_detail::NativeListAdd(*this, nolvar::EscapeName(line));
    return Count() - 1;
}

void TListBox::Clear() {
    lines_.clear();
    toolkit_detail::NativeListClear(*this);
}

void TListBox::Delete(int index) {
    if (!Valid(index))
        return;
    lines_.erase(lines_.begin() + index);
    toolkit_detail::NativeListDelete(*this, index);
}

std::string TListBox::Line(int index) const {
    return Valid(index) ? lines_[static_cast<std::size_t>(index)].line : std::string();
}

int TListBox::Tag(int index) const {
    return Valid(index) ? lines_[static_cast<std::size_t>(index)].tag : 0;
}

const std::any& TListBox::Data(int index) const {
    static const std::any none;
    return Valid(index) ? lines_[static_cast<std::size_t>(index)].data : none;
}

void TListBox::SetData(int index, std::any data) {
    if (Valid(index))
        lines_[static_cast<std::size_t>(index)].data = std::move(data);
}

void TListBox::SetItemHeight(int height) {
    itemHeight_ = height;
    toolkit_detail::NativeListItemHeightChanged(*this);
}
