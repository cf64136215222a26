#include "ui/Unit1.h"

#include "ui/blind_folder_report.h"
#include "ui/data_folders.h"
#include "toolkit/dialogs.h"
#include "check/executable_header.h"
#include "rtl/file_routines.h"
#include "rtl/heap.h"
#include "ui/hit_lines.h"
#include "ui/hit_log.h"
#include "ui/inside_folder.h"
#include "toolkit/layout_scale.h"
#include "ui/log_viewer.h"
#include "generated/nolvar_version.h"
#include "ui/quarantine_question.h"
#include "ui/quarantine_task.h"
#include "check/record_meaning.h"

#include <windows.h>

#include <ctime>
#include <vector>

TForm1* Form1 = nullptr;

const char* const InfoText =
    "Nolvar v." NOLVAR_VERSION_FULL "\n"
    "\n"
    "Watches a folder tree and lists every file written there that begins with an executable "
    "header.\n"
    "\n"
    "Made by the Nolvar developers.\n"
    "\n"
    "Questions and bug reports: the Nolvar project's issue tracker.";

namespace {

constexpr int clientWidth = 682;
constexpr int clientHeight = 329;
constexpr int fontPixels = 11;
constexpr int listLineHeight = 13;

struct ControlPlace {
    TControl* control;
    const char* name;
    int left, top, width, height;
};

/// Shows text in the error box, with the window restored.
void ShowWatchTrouble(const std::string& Text) {
    if (!Form1)
        return;
    // Shown from the event loop, not here: this runs inside the watcher's hand-over, and a
    // modal box would keep the watcher thread waiting until the user closes it.
    Form1->RunLater([Text] {
        Application.Restore();
        Application.ShowException(Text);
    });
}

/// Tells the user that a watch could not start or has ended on an error.
void ReportWatchError(const std::string& Directory, const std::string& Message) {
    ShowWatchTrouble("Cannot watch the folder \"" + Directory + "\": " + Message);
}

/// Tells the user that a watch goes on but does not see all of its folder.
void ReportWatchWarning(const std::string& Directory, const std::string& Message) {
    ShowWatchTrouble("Not all of the folder \"" + Directory + "\" is watched: " + Message);
}

/// The folders the watch does not see into, told since the warning about them was last shown.
BlindFolderReport& BlindFoldersToTell() {
    static BlindFolderReport report;
    return report;
}
/// A warning about them waits in the event loop, or is open.
bool blindWarningDue = false;

/// Shows one warning for every folder told until it shows; those told while it is open get
/// one more once it is closed, never a box each.
void TellBlindFoldersLater() {
    if (blindWarningDue || !Form1)
        return;
    blindWarningDue = true;
    Form1->RunLater([] {
        const std::string text = BlindFoldersToTell().TakeText();
        Application.Restore();
        Application.ShowException(text);
        blindWarningDue = false;
        if (!BlindFoldersToTell().Empty())
            TellBlindFoldersLater();
    });
}

/// Tells the user of a folder in the tree that the watch does not see into.
void ReportBlindFolder(const std::string& Directory, const std::string& FileName,
                       const std::string& Message) {
    BlindFoldersToTell().Add(Directory, FileName, Message);
    TellBlindFoldersLater();
}

/// The list line of the selected hit, or -1 when none (the heading is no hit).
int SelectedHit(const TListBox& list) {
    const int index = list.ItemIndex();
    return index >= 1 ? index : -1;
}

} // namespace

TForm1::TForm1() = default;

TForm1::~TForm1() = default;

void TForm1::CreateLayout() {
    const LayoutScale scale = LayoutScale::ForScreen(clientWidth, clientHeight);
    SetName("Form1");
    SetCaption("Nolvar " NOLVAR_VERSION_FULL);
    SetFixedClientSize(scale(clientWidth), scale(clientHeight));
    SetDesignFont(scale.FontPixels(fontPixels), scale.IsIdentity() && ScreenIsUnscaled());

    // In the order the window creates them.
    const ControlPlace places[] = {
        {&Label1, "Label1", 31, 296, 56, 13},     {&Button1, "Button1", 152, 292, 49, 20},
        {&Button2, "Button2", 407, 292, 50, 20},  {&Edit1, "Edit1", 103, 290, 34, 21},
        {&Button3, "Button3", 616, 292, 49, 20},  {&Button4, "Button4", 472, 292, 57, 20},
        {&ListBox1, "ListBox1", 8, 16, 657, 257}, {&Button5, "Button5", 552, 292, 49, 20},
        {&Button6, "Button6", 216, 292, 75, 20},  {&Button7, "Button7", 304, 292, 75, 20},
    };
    for (const ControlPlace& p : places) {
        p.control->SetName(p.name);
        p.control->SetBounds(scale(p.left), scale(p.top), scale(p.width), scale(p.height));
    }

    Label1.SetCaption("System disk");
    // The box shows a few characters only; the tooltip keeps the whole folder in view.
    Edit1.OnChange = [this](TObject*) { Edit1.SetHint(Edit1.Text()); };
    Edit1.SetText(SystemDiskRoot);
    // Enter in the folder box starts the watch; Del on a listed file moves it away, as the
    // buttons beside them do.
    Edit1.OnKeyDown = [this](TObject* s, TKey key) {
        if (key != TKey::Enter)
            return false;
        Button1Click(s);
        return true;
    };
    ListBox1.OnKeyDown = [this](TObject* s, TKey key) {
        if (key != TKey::Delete || SelectedHit(ListBox1) < 0)
            return false;
        Button4Click(s);
        return true;
    };
    ListBox1.SetItemHeight(scale(listLineHeight));
    ListBox1.Add(SuspiciousFileHeading);

    const std::pair<TButton*, const char*> captions[] = {
        {&Button1, "work"},          {&Button2, "stop"}, {&Button3, "exit"},
        {&Button4, "delete"},        {&Button5, "info"}, {&Button6, "write to log"},
        {&Button7, "read from log"},
    };
    for (auto [button, caption] : captions)
        button->SetCaption(caption);

    SetTabOrder(
        {&Button1, &Button2, &Button3, &Edit1, &Button4, &ListBox1, &Button5, &Button6, &Button7});
    Button1.SetFocus();

    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](TObject* s) { Button2Click(s); };
    Button3.OnClick = [this](TObject* s) { Button3Click(s); };
    Button4.OnClick = [this](TObject* s) { Button4Click(s); };
    Button5.OnClick = [this](TObject* s) { Button5Click(s); };
    Button6.OnClick = [this](TObject* s) { Button6Click(s); };
    Button7.OnClick = [this](TObject* s) { Button7Click(s); };
    OnActivate = [this](TObject* s) { Activate(s); };
}

void TForm1::Activate(TObject*) {
    CreateDataFolders();
}

void TForm1::Button1Click(TObject*) {
    // The list starts afresh, but no found file may go unrecorded: the hits not in the log yet
    // go there first. Should the log fail, nothing changes, so they are still listed.
    try {
        WriteNewHitsToLog();
    } catch (const std::exception& e) {
        throw Exception(std::string("The listed files could not be written to the log, so they "
                                    "are kept and the watch goes on as it was: ") +
                        e.what());
    }
    Application.Minimize();
    ListBox1.Clear();
    Form1->ListBox1.Add(SuspiciousFileHeading);
    const std::string folder = ExpandHome(Edit1.Text());
    // The slot holds the only way to reach a watcher: one left running here would go on
    // listing hits after "stop" reported success, and nothing but "exit" could end it.
    StopWatch();
    BlindFoldersToTell() = BlindFolderReport(); // what the old watch did not see is no news
    StartWatch(folder, WatchFilter, true, &FileChanged,
               TWFSEvents{&ReportWatchError, nullptr, &ReportWatchWarning, &ReportBlindFolder});
}

void TForm1::Button2Click(TObject*) {
    StopWatch();
}

void TForm1::Button3Click(TObject*) {
    Application.Terminate();
}

void TForm1::Button4Click(TObject*) {
    int index = SelectedHit(ListBox1);
    if (index < 0) {
        MessageDlg("Select a suspicious file in the list first.", TMsgDlgType::mtInformation,
                   {TMsgDlgBtn::mbOK}, 0);
        return;
    }
    const std::string path = ListBox1.Line(index);
    CreateDataFolders();
    CheckDataFolders();
    const std::string quarantine = QuarantineFolder();
    if (IsInsideFolder(path, quarantine))
        throw Exception("\"" + path + "\" is in the quarantine folder already");
    // The answer holds for the file as the question described it; should the file change
    // while the question is open, the user is asked about what it is now, and the move refuses
    // any other file than the one the answer was about.
    QuarantineQuestion question = AskAboutQuarantine(path);
    for (;;) {
        if (MessageDlg(question.text, TMsgDlgType::mtConfirmation,
                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) != TModalResult::mrYes)
            return;
        QuarantineQuestion now = AskAboutQuarantine(path);
        if (now.SameAs(question))
            break;
        question = std::move(now);
    }

    const std::string destination =
        QuarantineInBackground(path, quarantine, question.found ? &question.tested : nullptr);
    // The same file is often listed more than once, and hits may have been added while the
    // question was open: every line naming it goes, found by its text.
    for (index = ListBox1.Count() - 1; index >= 1; --index) {
        if (ListBox1.Line(index) == path)
            ListBox1.Delete(index);
    }
    // No line is chosen for the user: with the question's default on Yes, a selection moved
    // to the next line would let a second Enter, Enter quarantine another file.
    ListBox1.SetItemIndex(-1);
    try {
        AppendToLog(LogFilePath(), {FormatLogLine(std::time(nullptr), FILE_ACTION_REMOVED,
                                                  path + " -> " + destination)});
    } catch (const std::exception& e) {
        throw Exception("The file was moved to \"" + destination +
                        "\", but the log could not be written: " + e.what());
    }
}

void TForm1::Button5Click(TObject*) {
    MessageDlg(InfoText, TMsgDlgType::mtCustom, {TMsgDlgBtn::mbOK}, 0);
}

std::size_t TForm1::WriteNewHitsToLog() {
    // Each hit once, stamped with the time it was found: pressing again adds only new hits.
    std::vector<std::string> lines;
    std::vector<int> written;
    for (int i = 1; i < ListBox1.Count(); ++i) {
        if (IsLogged(ListBox1, i))
            continue;
        lines.push_back(FormatLogLine(FoundAt(ListBox1, i), ListBox1.Tag(i), ListBox1.Line(i)));
        written.push_back(i);
    }
    if (lines.empty())
        return 0;
    CreateDataFolders();
    CheckDataFolders();
    AppendToLog(LogFilePath(), lines);
    for (const int i : written)
        MarkLogged(ListBox1, i);
    return lines.size();
}

void TForm1::Button6Click(TObject*) {
    const std::size_t written = WriteNewHitsToLog();
    if (written == 0) {
        MessageDlg(ListBox1.Count() > 1 ? "Every listed file is in the log already."
                                        : "There are no suspicious files to write to the log.",
                   TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
        return;
    }
    MessageDlg(std::to_string(written) + (written == 1 ? " line" : " lines") + " written to \"" +
                   LogFilePath() + "\".",
               TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
}

void TForm1::Button7Click(TObject*) {
    std::unique_ptr<TTextViewer> viewer = CreateLogViewer(LogFilePath());
    if (!viewer) {
        MessageDlg("There is no log yet.", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
        return;
    }
    viewer->ShowModal();
    viewer.reset();
    // The text's many small blocks stay with the allocator after they are freed; hand the
    // memory back to the system rather than keep it for the program's lifetime.
    ReturnFreedMemory();
}
