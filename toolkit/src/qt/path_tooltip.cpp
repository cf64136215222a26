#include "toolkit/src/qt/path_tooltip.h"

#include <QTextBoundaryFinder>

namespace toolkit_detail {
namespace {

/// Forbids a break between the characters on either side; drawn as nothing.
constexpr char16_t wordJoiner = u'\u2060';
/// Offers a break where there would be none; drawn as nothing.
constexpr char16_t zeroWidthSpace = u'\u200B';

} // namespace

QString PathToolTip(const QString& path) {
    QString shown;
    shown.reserve(path.size() * 2);
    // Between whole characters only: a joiner inside a character (before its accent) would
    // draw the accent on its own.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, path);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
        if (start > 0)
            shown += path.at(start - 1) == u'/' ? zeroWidthSpace : wordJoiner;
        shown += QStringView(path).sliced(start, end - start);
        start = end;
    }
    return shown;
}

} // namespace toolkit_detail
