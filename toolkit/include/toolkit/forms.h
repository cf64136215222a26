// The application object, the form class and the base of every control. The interface is the
// same on every system; each backend (Qt Widgets on Linux, the Win32 API on Windows) keeps its
// own window objects behind the Native() accessors, which only that backend can look into.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

/// The base of everything that raises events.
class TObject {
  public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

/// An event handler: receives the sender, returns nothing.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TForm;
/// The backend's window object behind a control or a form; opaque outside the backend.
struct TNativeControl;
struct TNativeForm;
struct TNativeApplication;

/// The keys a control hands to its OnKeyDown handler.
enum class TKey { Enter, Delete };
/// Handles a key pressed while Sender has the focus; returns whether it took the key. A key not
/// taken does what it does in the control (Del in a text box deletes a character).
using TKeyEvent = std::function<bool(TObject* Sender, TKey Key)>;

/// A child window of a form: position, name, focus, tooltip and keys.
class TControl : public TObject {
  public:
    ~TControl() override;

    /// Raised when Enter or Del is pressed in the control, guarded as CallHandler does (a
    /// handler that fails has not taken the key).
    TKeyEvent OnKeyDown;
    /// Passes Key to OnKeyDown as the user's key press would; whether it was taken.
    bool KeyDown(TKey Key);

    /// Places the control in its form's client area.
    void SetBounds(int Left, int Top, int Width, int Height);
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    /// Gives the control the keyboard focus.
    void SetFocus();
    /// The text shown when the pointer rests on the control. Hints name files: one too wide for
    /// the screen wraps only after a '/', never inside a name.
    void SetHint(const std::string& hint);

    TNativeControl& Native() const { return *native_; }

  protected:
    explicit TControl(std::unique_ptr<TNativeControl> native);

  private:
    std::unique_ptr<TNativeControl> native_;
    std::string name_;
};

/// A top-level window. Derived forms create their controls as members (owned by the form, which
/// must therefore outlive them) and set them up in CreateLayout, which the application calls once
/// the form is reachable through its reference.
class TForm : public TObject {
  public:
    TForm();
    ~TForm() override;

    /// Raised once, when the window first becomes the active window.
    TNotifyEvent OnActivate;

    /// The title bar's text.
    void SetCaption(const std::string& caption);
    void SetName(const std::string& name);
    /// Gives the window a client area of this size that the user cannot change, a single
    /// border, the system menu and the minimize and close boxes only.
    void SetFixedClientSize(int Width, int Height);
    /// The window's font at pixelSize, which every control takes: the classic 8 pt sans serif
    /// face of the design. exact: the design's own density, where that face is drawn as it was
    /// designed; elsewhere the backend may take a scalable face with the same widths.
    void SetDesignFont(int pixelSize, bool exact);
    /// The order in which Tab walks the controls; a control left out is not reached by Tab.
    void SetTabOrder(std::initializer_list<TControl*> order);
    /// Runs call from the message loop once control is back in it and delayMilliseconds have
    /// passed; nothing when the form is destroyed first. Errors go to the error box.
    void RunLater(std::function<void()> call, int delayMilliseconds = 0);

    TNativeForm& Native() const { return *native_; }

  protected:
    /// Positions, captions, tab order and handler bindings of the form's controls.
    virtual void CreateLayout() {}

  private:
    friend class TApplication;
    std::unique_ptr<TNativeForm> native_;
};

/// The application: owns the system's application object and every form, runs the message
/// loop and shows errors that escape handlers.
class TApplication {
  public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    /// Opens the connection to the display and installs the main-thread wake-up.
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
    /// Closes the hand-over from other threads, destroys every form and the connection to the
    /// display that Initialize opened. Run ends with it; it is harmless to call twice.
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

    TNativeApplication& Native() const { return *native_; }

  private:
    void AdoptForm(std::unique_ptr<TForm> form, std::function<void()> clearReference);
    /// Lets the backend show the main form's taskbar text once a main form exists.
    void TitleChanged();

    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> clearReference;
    };

    std::string title_;
    std::unique_ptr<TNativeApplication> native_;
    std::vector<OwnedForm> forms_;
};

/// The one application object.
extern TApplication Application;

/// Runs handler; an exception that escapes it is shown in the error box instead of reaching
/// the message loop.
void CallHandler(const std::function<void()>& handler);
