#include "platform/posix/changes/decoded_change.h"

#include "platform/posix/win32/utf.h"

namespace nolvar::win32 {

void AppendChanges(const ActionList& actions, std::string_view relativePath,
                   std::vector<DecodedChange>& out) {
    if (actions.count == 0)
        return;
    std::u16string name = Utf8ToUtf16(relativePath);
    for (int i = 0; i < actions.count; ++i)
        out.push_back({actions.actions[i], i + 1 < actions.count ? name : std::move(name)});
}

} // namespace nolvar::win32
