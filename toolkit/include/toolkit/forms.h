// The application object and the form class on Qt Widgets.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

/// The object that raised an event.
using TObject = QObject;
/// An event handler: receives the sender, returns nothing.
using TNotifyEvent = std::function<void(TObject* Sender)>;

/// A top-level window. Derived forms create their controls as members and set them up in
/// CreateLayout, which the application calls once the form is reachable through its reference.
class TForm : public QWidget {
  public:
    TForm();
    ~TForm() override;

    /// Raised once, when the window first becomes the active window.
    TNotifyEvent OnActivate;

  protected:
    /// Positions, captions, tab order and handler bindings of the form's controls.
    virtual void CreateLayout() {}

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    friend class TApplication;
    bool activated_ = false;
};

/// The application: owns the Qt application (when it made one) and every form, runs the
/// message loop and shows errors that escape handlers.
class TApplication {
  public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    /// Makes the Qt application unless one exists and installs the main-thread wake-up.
    /// Raises Exception when no display can be opened.
    void Initialize();

    /// The program's title: taskbar text of the main window and caption of message boxes.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);

    /// Creates a form of class T, storing it in Reference before its layout is built; when
    /// building fails Reference is cleared again and the error passes on. The first form
    /// created becomes the main form.
    template <class T> void CreateForm(T*& Reference) {
        auto form = std::make_unique<T>();
        Reference = form.get();
        AdoptForm(std::move(form), [&Reference] { Reference = nullptr; });
    }

    /// The first form created, or none.
    TForm* MainForm() const;

    /// Shows the main form centred, runs the message loop until Terminate, then tears down.
    void Run();
    /// Shows the main form centred on the screen and activates it (what Run does first).
    void ShowMainForm();
    /// Closes the hand-over from other threads, destroys every form and, when Initialize made
    /// it, the Qt application. Run ends with it; it is harmless to call twice.
    void Shutdown();
    /// Destroys every form (clearing their references); the next CreateForm makes a new main form.
    void DestroyForms();

    /// Minimizes the main window; nothing when it is minimized already.
    void Minimize();
    /// When the main window is minimized, shows it normally and activates it; otherwise nothing.
    void Restore();
    /// Ends the message loop once control is back in it.
    void Terminate();

    /// Shows the exception being handled in the error box. Call only inside a catch block.
    void HandleException();
    /// Shows message in the error box (modal, error icon, "OK", captioned with Title).
    void ShowException(const std::string& message);

  private:
    void AdoptForm(std::unique_ptr<TForm> form, std::function<void()> clearReference);

    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> clearReference;
    };

    std::string title_;
    std::unique_ptr<QApplication> qtApp_;
    std::vector<OwnedForm> forms_;
    bool wakeInstalled_ = false;
};

/// The one application object.
extern TApplication Application;

/// Runs handler; an exception that escapes it is shown in the error box instead of reaching
/// the Qt event loop.
void CallHandler(const std::function<void()>& handler);

/// Makes button's clicks call handler, guarded as CallHandler does.
void BindClick(class QAbstractButton& button, TNotifyEvent handler);
