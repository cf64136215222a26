#include "toolkit/forms.h"

#include "toolkit/layout_scale.h"
#include "rtl/classes.h"
#include "rtl/last_resort.h"
#include "toolkit/qt_widgets.h"
#include "toolkit/src/qt/display_check.h"
#include "toolkit/src/qt/main_thread_wake.h"
#include "toolkit/src/qt/native.h"
#include "rtl/sysutils.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

// Shown only while the Qt application exists: Initialize installs it, Shutdown takes it away.
void ShowLastResortBox(const std::string& caption, const std::string& text) {
    CreateCriticalBox(caption, text)->exec();
}

} // namespace

TApplication::TApplication() : native_(std::make_unique<TNativeApplication>()) {}

TApplication::~TApplication() {
    if (QCoreApplication::instance()) {
        Shutdown();
        return;
    }
    // The Qt application someone else made is gone already; deleting widgets now would touch
    // freed Qt state, so whatever is left goes with the process.
    for (OwnedForm& owned : forms_)
        (void)owned.form.release();
    if (native_->wakeInstalled)
        toolkit_detail::RemoveMainThreadWake();
}

void TApplication::Initialize() {
    if (!QCoreApplication::instance())
        native_->qtApp = toolkit_detail::OpenQtApplication();
    else if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw Exception("The toolkit needs a widget application");
    // Closing the main window ends the program through Terminate alone, so that a box closed
    // while the main window is hidden never ends it behind the user's back.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!native_->wakeInstalled) {
        toolkit_detail::InstallMainThreadWake();
        native_->wakeInstalled = true;
    }
    SetLastResortPresenter(&ShowLastResortBox);
}

void TApplication::TitleChanged() {
    if (TForm* main = MainForm())
        QtOf(*main).setWindowIconText(QString::fromStdString(title_));
}

void TApplication::ShowMainForm() {
    TForm* form = MainForm();
    if (!form)
        return;
    QWidget& main = QtOf(*form);
    const WorkArea area = ScreenWorkArea();
    // Centred in the work area with its frame, and inside it: a window placed partly off the
    // screen may be put at its corner without a frame.
    const auto place = [&main, &area](QSize frame) {
        main.move(CentredStart(area.left, area.width, frame.width()),
                  CentredStart(area.top, area.height, frame.height()));
    };
    place(main.size() + QSize(area.frameWidth, area.frameHeight));
    main.show();
    // The frame is known only once the window is shown.
    const QSize frame = main.frameGeometry().size();
    if (frame != main.size())
        place(frame);
    main.activateWindow();
}

void TApplication::Run() {
    ShowMainForm();
    QApplication::exec();
    Shutdown();
}

void TApplication::Shutdown() {
    // From here no watcher's call may reach a window: close the hand-over before any goes.
    CloseSynchronize();
    for (QWidget* top : QApplication::topLevelWidgets())
        top->hide();
    DestroyForms();
    if (native_->wakeInstalled) {
        toolkit_detail::RemoveMainThreadWake();
        native_->wakeInstalled = false;
    }
    SetLastResortPresenter(nullptr);
    native_->qtApp.reset();
}

void TApplication::Minimize() {
    TForm* main = MainForm();
    if (main && !QtOf(*main).isMinimized())
        QtOf(*main).showMinimized();
}

void TApplication::Restore() {
    TForm* main = MainForm();
    if (!main || !QtOf(*main).isMinimized())
        return;
    QtOf(*main).showNormal();
    QtOf(*main).activateWindow();
}

void TApplication::Terminate() {
    // Posted rather than called, so the loop ends only after the current handler has returned.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TApplication::ShowException(const std::string& message) {
    CreateErrorBox(message)->exec();
}
