#include "toolkit/forms.h"

#include "rtl/classes.h"
#include "toolkit/dialogs.h"
#include "toolkit/src/display_check.h"
#include "toolkit/src/main_thread_wake.h"
#include "rtl/sysutils.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <exception>

TApplication Application;

TApplication::TApplication() = default;

TApplication::~TApplication() {
    if (QCoreApplication::instance()) {
        Shutdown();
        return;
    }
    // The Qt application someone else made is gone already; deleting widgets now would touch
    // freed Qt state, so whatever is left goes with the process.
    for (OwnedForm& owned : forms_)
        (void)owned.form.release();
    if (wakeInstalled_)
        toolkit_detail::RemoveMainThreadWake();
}

void TApplication::Initialize() {
    if (!QCoreApplication::instance())
        qtApp_ = toolkit_detail::OpenQtApplication();
    else if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw Exception("The toolkit needs a widget application");
    // Closing the main window ends the program through Terminate alone, so that a box closed
    // while the main window is hidden never ends it behind the user's back.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!wakeInstalled_) {
        toolkit_detail::InstallMainThreadWake();
        wakeInstalled_ = true;
    }
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    if (TForm* main = MainForm())
        main->setWindowIconText(QString::fromStdString(title_));
}

TForm* TApplication::MainForm() const {
    return forms_.empty() ? nullptr : forms_.front().form.get();
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form, std::function<void()> clearReference) {
    TForm* raw = form.get();
    forms_.push_back({std::move(form), std::move(clearReference)});
    try {
        raw->CreateLayout();
    } catch (...) {
        forms_.back().clearReference();
        forms_.pop_back();
        throw;
    }
    if (raw == MainForm())
        raw->setWindowIconText(QString::fromStdString(title_));
}

void TApplication::ShowMainForm() {
    TForm* main = MainForm();
    if (!main)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint centre = screen ? screen->availableGeometry().center() : QPoint();
    main->move(centre - QPoint(main->width() / 2, main->height() / 2));
    main->show();
    // The frame is known only once the window is shown; the whole window is what is centred.
    const QSize frame = main->frameGeometry().size();
    if (screen && frame != main->size())
        main->move(centre - QPoint(frame.width() / 2, frame.height() / 2));
    main->activateWindow();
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
    if (wakeInstalled_) {
        toolkit_detail::RemoveMainThreadWake();
        wakeInstalled_ = false;
    }
    qtApp_.reset();
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        forms_.back().clearReference();
        forms_.pop_back();
    }
}

void TApplication::Minimize() {
    TForm* main = MainForm();
    if (main && !main->isMinimized())
        main->showMinimized();
}

void TApplication::Restore() {
    TForm* main = MainForm();
    if (!main || !main->isMinimized())
        return;
    main->showNormal();
    main->activateWindow();
}

void TApplication::Terminate() {
    // Posted rather than called, so the loop ends only after the current handler has returned.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("An unexpected error occurred");
    }
}

void TApplication::ShowException(const std::string& message) {
    CreateErrorBox(message)->exec();
}
