// The main window: the suspicious-file list, the folder box and the buttons.
#pragma once

#include "check/action_formats.h"
#include "toolkit/forms.h"
#include "toolkit/stdctrls.h"
#include "watcher/wfsU.h"

#include <cstddef>

/// The main window.
class TForm1 : public TForm {
  public:
    TForm1();
    ~TForm1() override;

    TButton Button1{this};
    TButton Button2{this};
    TEdit Edit1{this};
    TLabel Label1{this};
    TButton Button3{this};
    TButton Button4{this};
    TListBox ListBox1{this};
    TButton Button5{this};
    TButton Button6{this};
    TButton Button7{this};

    /// "work" (and Enter in Edit1): writes the listed hits not logged yet to the log, minimizes,
    /// resets the list to its heading, stops the watch in the slot and watches the folder in
    /// Edit1 ("~" and "~/..." meaning the home folder). When the log cannot be written, raises
    /// Exception and changes nothing.
    void Button1Click(TObject* Sender);
    /// "stop": stops the current watch; the list stays.
    void Button2Click(TObject* Sender);
    /// "exit": ends the program.
    void Button3Click(TObject* Sender);
    /// "delete" (and Del on a selected hit): tests the selected listed file again and moves it
    /// into the quarantine folder after confirmation, on a worker thread; afterwards no line is
    /// selected.
    void Button4Click(TObject* Sender);
    /// First activation: makes sure the data folders exist.
    void Activate(TObject* Sender);
    /// "info": the information box.
    void Button5Click(TObject* Sender);
    /// "write to log": appends the listed hits not logged yet, stamped when they were found.
    void Button6Click(TObject* Sender);
    /// What "write to log" writes: appends the listed hits not logged yet to the log, stamped
    /// when they were found, and marks them logged. Returns how many were written.
    std::size_t WriteNewHitsToLog();
    /// "read from log": shows the newest part of the log file.
    void Button7Click(TObject* Sender);

  protected:
    void CreateLayout() override;
};

/// The main window; owned by the application.
extern TForm1* Form1;

/// The list's first line.
inline constexpr const char* SuspiciousFileHeading = "Suspicious file :";

/// The information box's text.
extern const char* const InfoText;

/// The watcher's callback: lists a changed file that begins with an executable header,
/// restoring the application first. Files under the data folder are the program's own and
/// are never tested.
void FileChanged(TInfoCallBack Info);
