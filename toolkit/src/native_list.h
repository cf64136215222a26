// What each backend does to show the lines the list keeps.
#pragma once

#include <string>

class TListBox;

namespace toolkit_detail {

void NativeListAdd(TListBox& list, const std::string& line);
void NativeListClear(TListBox& list);
void NativeListDelete(TListBox& list, int index);
void NativeListItemHeightChanged(TListBox& list);

} // namespace toolkit_detail
