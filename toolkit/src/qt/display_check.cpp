#include "toolkit/src/qt/display_check.h"

#include "rtl/sysutils.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace toolkit_detail {
namespace {

// Qt keeps references to these for the application's lifetime; the program takes no
// arguments, so only its name is passed.
int qtArgc = 1;
char qtProgramName[] = "nolvar";
char* qtArgv[] = {qtProgramName, nullptr};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

QtMessageHandler previousHandler = nullptr;

// Qt reports a platform plugin that cannot connect to its display with a fatal message and
// then aborts; turn that into the program's ordinary start-up failure.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "nolvar: cannot open a display (DISPLAY=%s): %s\n", display ? display : "",
                 qPrintable(text.section('\n', 0, 0)));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

std::unique_ptr<QApplication> OpenQtApplication() {
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        throw Exception("Cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    previousHandler = qInstallMessageHandler(&StartupMessageHandler);
    auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
    qInstallMessageHandler(previousHandler);
    return app;
}

} // namespace toolkit_detail
