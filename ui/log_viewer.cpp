#include "ui/log_viewer.h"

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
    auto viewer = std::make_unique<TTextViewer>(Application.Title() + " - " + path, newest->text);
    viewer->SetEarlierButton("Show earlier entries", newest->begin > 0, EarlierHint(newest->begin),
                             [path, begin = newest->begin]() mutable {
                                 const std::optional<LogPart> part =
                                     ReadLogPart(path, begin, LogViewerPartBytes);
                                 if (!part || part->text.empty()) {
                                     begin = 0;
                                     return TEarlierText{{}, false, EarlierHint(0)};
                                 }
                                 begin = part->begin;
                                 return TEarlierText{part->text, begin > 0, EarlierHint(begin)};
                             });
    return viewer;
}
