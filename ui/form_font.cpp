#include "form_font.h"

#include <QFontDatabase>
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

} // namespace

QFont FormFont(int pixelSize, bool exact) {
    // Scaled, the bitmap face's strikes come out small and spaced apart ("S y s t e m").
    QFont font(exact ? ExactFamily() : QString(ScalableFormFamily));
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
