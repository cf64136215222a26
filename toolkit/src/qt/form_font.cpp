#include "toolkit/src/qt/form_font.h"

#include "toolkit/qt_widgets.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace {

constexpr const char* preferredFamily = "MS Sans Serif";
constexpr const char* preferredFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

QString ExactFamily() {
    // Registered once per process; the database keeps the face for the process's lifetime.
    static const QString family = [] {
        if (QFontDatabase::hasFamily(preferredFamily))
            return QString(preferredFamily);
        const int id = QFontDatabase::addApplicationFont(preferredFile);
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
            return QFontDatabase::applicationFontFamilies(id).front();
        return QString(ScalableFormFamily);
    }();
    return family;
}

/// The width, in percent, that makes the scalable face's text as wide as the exact face's: the
/// controls were sized for the exact face, and a wider face would cut their captions.
int ScalableStretch() {
    static const int stretch = [] {
        constexpr int designPixels = 11;
        const QString sample = "System disk work stop delete info exit write to log read from log";
        QFont exact(ExactFamily()), scalable(ScalableFormFamily);
        exact.setPixelSize(designPixels);
        scalable.setPixelSize(designPixels);
        const qreal exactWidth = QFontMetricsF(exact).horizontalAdvance(sample);
        const qreal scalableWidth = QFontMetricsF(scalable).horizontalAdvance(sample);
        if (exactWidth <= 0 || scalableWidth <= 0 || exactWidth >= scalableWidth)
            return 100;
        return static_cast<int>(100 * exactWidth / scalableWidth);
    }();
    return stretch;
}

} // namespace

namespace toolkit_detail {

QFont FormFont(int pixelSize, bool exact) {
    // Scaled, the bitmap face's strikes come out small and spaced apart ("S y s t e m").
    QFont font(exact ? ExactFamily() : QString(ScalableFormFamily));
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    if (!exact)
        font.setStretch(ScalableStretch());
    return font;
}

} // namespace toolkit_detail
