#include "ui/log_viewer.h"

#include "base/name_escape.h"
#include "toolkit/forms.h"
#include "ui/hit_log.h"

namespace {

std::string EarlierHint(std::uint64_t begin) {
    return begin > 0 ? std::to_string(begin) + " bytes of older entries are not shown yet"
                     : "The whole log is shown";
}

} // namespace

std::unique_ptr<TTextViewer> CreateLogViewer(const std::string& path) {
    std::optional<LogPart> newest = ReadLogPart(path, UINT64_MAX, LogViewerPartBytes);
    if (!newest)
        return nullptr;
    // An older log, or one of another program's, may hold names written as they are: shown
    // escaped, no line can split or turn around.
    auto viewer = std::make_unique<TTextViewer>(Application.Title() + " - " + path,
                                                nolvar::EscapeLines(newest->text));
    viewer->SetEarlierButton(
        "Show earlier entries", newest->begin > 0, EarlierHint(newest->begin),
        [path, begin = newest->begin]() mutable {
            const std::optional<LogPart> part = ReadLogPart(path, begin, LogViewerPartBytes);
            if (!part || part->text.empty()) {
                begin = 0;
                return TEarlierText{{}, false, EarlierHint(0)};
            }
            begin = part->begin;
            return TEarlierText{nolvar::EscapeLines(part->text), begin > 0, EarlierHint(begin)};
        });
    return viewer;
}
