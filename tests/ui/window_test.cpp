// The main window: its layout, its handlers and the watch behind "work", driven as a user would.

#include "ui/Unit1.h"
#include "toolkit/qt_widgets.h"
#include "ui/data_folders.h"
#include "tests/ui/modal_catcher.h"
#include "generated/nolvar_version.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_rights.h"
#include "ui/blind_folder_report.h"
#include "platform/posix/changes/change_backend.h"
#include "platform/posix/fanotify/fanotify_watch.h"
#include "tests/platform/dying_descriptor.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <memory>
#include <vector>

#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::TempDir;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

struct ControlRow {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* caption;
    int tabPosition; // -1: not in the tab order
};

const ControlRow controlRows[] = {
    {"Label1", "QLabel", {31, 296, 56, 13}, "System disk", -1},
    {"Button1", "QPushButton", {152, 292, 49, 20}, "work", 0},
    {"Button2", "QPushButton", {407, 292, 50, 20}, "stop", 1},
    {"Edit1", "QLineEdit", {103, 290, 34, 21}, "/", 3},
    {"Button3", "QPushButton", {616, 292, 49, 20}, "exit", 2},
    {"Button4", "QPushButton", {472, 292, 57, 20}, "delete", 4},
    {"ListBox1", "QListWidget", {8, 16, 657, 257}, "Suspicious file :", 5},
    {"Button5", "QPushButton", {552, 292, 49, 20}, "info", 6},
    {"Button6", "QPushButton", {216, 292, 75, 20}, "write to log", 7},
    {"Button7", "QPushButton", {304, 292, 75, 20}, "read from log", 8},
};

// Sized explicitly: the bytes after the header include a NUL.
const std::string executableBytes("MZP\x00\x02", 5);

QStringList Lines() {
    QStringList lines;
    for (int i = 0; i < Form1->ListBox1.Count(); ++i)
        lines << QString::fromStdString(Form1->ListBox1.Line(i));
    return lines;
}

QString CaptionOf(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* list = qobject_cast<QListWidget*>(w))
        return list->count() ? list->item(0)->text() : QString();
    return {};
}

/// Writes the file again and again until the list names it: the watch may not be armed yet
/// when the first write happens.
bool WriteUntilListed(const std::string& path) {
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] { writeFile(path, executableBytes); });
    writer.start(50);
    return QTest::qWaitFor([&] { return Lines().contains(QString::fromStdString(path)); }, 10000);
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> data_;
    // Watched folders live until the hand-over is closed: a watcher replaced by "work" runs on.
    std::vector<std::unique_ptr<TempDir>> watched_;

    TempDir& NewWatchedFolder() {
        watched_.push_back(std::make_unique<TempDir>());
        return *watched_.back();
    }

    void UseDataHome(const fs::path& path) {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(path.string()));
    }

    bool OpenWindow() {
        Application.CreateForm(Form1);
        Application.ShowMainForm();
        return QTest::qWaitForWindowActive(&QtOf(*Form1));
    }

  private slots:
    void initTestCase() {
        Application.Initialize();
        Application.SetTitle("Nolvar 1.5");
    }
    void cleanupTestCase() {
        Application.Shutdown();
        watched_.clear();
    }
    void init() {
        data_ = std::make_unique<TempDir>();
        UseDataHome(data_->path());
        QVERIFY(OpenWindow());
    }
    void cleanup() {
        // A stopped watcher may still hand over a batch; it must not reach the next test.
        const std::shared_ptr<TWFSLink> last = Watcher;
        StopWatch();
        if (last)
            QVERIFY(QTest::qWaitFor([&] { return last->Ended(); }, 10000));
        QCoreApplication::processEvents();
        Application.DestroyForms();
        data_.reset();
    }

    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        for (const ControlRow& row : controlRows)
            QTest::newRow(row.name) << row.name << row.kind << row.geometry << row.caption;
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto* control = QtOf(*Form1).findChild<QWidget*>(name);
        QVERIFY(control);
        QVERIFY(control->inherits(kind.toLatin1()));
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(CaptionOf(control), caption);
        QCOMPARE(control->font().family(), QtOf(*Form1).font().family());
        if (auto* button = qobject_cast<QPushButton*>(control))
            QVERIFY(!button->isDefault() && !button->autoDefault());
    }

    void windowProperties() {
        QCOMPARE(QtOf(*Form1).windowTitle(), QString("Nolvar " NOLVAR_VERSION_FULL));
        QCOMPARE(QtOf(*Form1).windowIconText(), QString("Nolvar 1.5"));
        QCOMPARE(QtOf(*Form1).size(), QSize(682, 329));
        QCOMPARE(QtOf(*Form1).minimumSize(), QtOf(*Form1).maximumSize());
        const Qt::WindowFlags flags = QtOf(*Form1).windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(QtOf(*Form1).font().pixelSize(), 11);
        QCOMPARE(QtOf(Form1->ListBox1).count(), 1);
        QCOMPARE(QtOf(Form1->ListBox1).visualItemRect(QtOf(Form1->ListBox1).item(0)).height(), 13);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY((QtOf(*Form1).frameGeometry().center() - screenCentre).manhattanLength() <= 2);
        QCOMPARE(QApplication::focusWidget(), &QtOf(Form1->Button1));

        // As a window manager may put it, on a scaled screen: the window keeps its frame.
        QtOf(*Form1).setWindowState(Qt::WindowFullScreen);
        QTRY_VERIFY(!QtOf(*Form1).isFullScreen());
        QCOMPARE(QtOf(*Form1).size(), QSize(682, 329));
    }

    void tabWalksTheOrderAndWrapsAround() {
        QStringList expected(9);
        for (const ControlRow& row : controlRows)
            if (row.tabPosition >= 0)
                expected[row.tabPosition] = row.name;
        expected << expected.front();

        QStringList walked{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, expected);
    }

    void workMinimizesResetsTheListAndAHitRestoresTheWindow() {
        TempDir& folder = NewWatchedFolder();
        fs::create_directory(folder.path() / "sub");
        Form1->ListBox1.Add("line of an earlier watch");
        bool minimizedWhenListed = true;
        connect(QtOf(Form1->ListBox1).model(), &QAbstractItemModel::rowsInserted, &QtOf(*Form1),
                [&] { minimizedWhenListed = QtOf(*Form1).isMinimized(); });

        QtOf(Form1->Edit1).setText(QString::fromStdString(folder.path().string()));
        QtOf(Form1->Button1).click();
        QVERIFY(QtOf(*Form1).isMinimized());
        QCOMPARE(Lines(), QStringList{SuspiciousFileHeading});

        const std::string hit = folder / "sub/setup.exe";
        QVERIFY(WriteUntilListed(hit));
        QCOMPARE(Lines().at(1), QString::fromStdString(hit));
        QVERIFY(!QtOf(*Form1).isMinimized());
        QVERIFY(!minimizedWhenListed);

        // "stop" leaves the list and the window as they are.
        const QStringList before = Lines();
        QtOf(Form1->Button2).click();
        QCOMPARE(Lines(), before);
        QVERIFY(!QtOf(*Form1).isMinimized());
    }

    void workAgainResetsTheListAndWatchesTheNewFolder() {
        TempDir& first = NewWatchedFolder();
        TempDir& second = NewWatchedFolder();
        QtOf(Form1->Edit1).setText(QString::fromStdString(first.path().string()));
        QtOf(Form1->Button1).click();
        QVERIFY(WriteUntilListed(first / "a.exe"));

        QtOf(Form1->Edit1).setText(QString::fromStdString(second.path().string()));
        QtOf(Form1->Button1).click();
        QVERIFY(QtOf(*Form1).isMinimized());
        QCOMPARE(Lines(), QStringList{SuspiciousFileHeading});
        QVERIFY(WriteUntilListed(second / "b.exe"));
    }

    void enterInTheFolderBoxStartsTheWatch_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
    }
    void enterInTheFolderBoxStartsTheWatch() {
        QFETCH(int, key);
        TempDir& folder = NewWatchedFolder();
        Form1->ListBox1.Add("line of an earlier watch");
        QtOf(Form1->Edit1).setFocus();
        QTest::keyClick(&QtOf(Form1->Edit1), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&QtOf(Form1->Edit1), QString::fromStdString(folder.path().string()));

        QTest::keyClick(&QtOf(Form1->Edit1), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

        QVERIFY(QtOf(*Form1).isMinimized());
        QCOMPARE(Lines(), QStringList{SuspiciousFileHeading});
        QVERIFY(WriteUntilListed(folder / "typed.exe"));
    }

    // "work", "work" on a typo (error box), "stop": the first watch must end too, or it goes
    // on listing hits after a stop that looked successful.
    void oneStopEndsEveryWatchWorkStarted() {
        const int threadsBefore = testing_support::threadCount();
        TempDir& good = NewWatchedFolder();
        QtOf(Form1->Edit1).setText(QString::fromStdString(good.path().string()));
        QtOf(Form1->Button1).click();
        QVERIFY(WriteUntilListed(good / "first.exe"));

        ModalCatcher catcher([](QWidget* modal) { ClickButton(modal, "OK"); });
        QtOf(Form1->Edit1).setText(QString::fromStdString(good / "typo"));
        QtOf(Form1->Button1).click();
        QTRY_COMPARE_WITH_TIMEOUT(catcher.caught(), 1, 10000);
        QtOf(Form1->Button2).click();

        QTRY_VERIFY_WITH_TIMEOUT(testing_support::threadCount() <= threadsBefore, 10000);
        writeFile(good / "after-stop.exe", executableBytes);
        QTest::qWait(300); // nothing may come; there is no event to wait for
        QVERIFY(!Lines().contains(QString::fromStdString(good / "after-stop.exe")));
    }

    void longLinesStayReadableInFull() {
        const std::string longPath = "/srv/share/" + std::string(200, 'd') + "/setup.exe";
        Form1->ListBox1.Add(longPath, 3);
        Form1->ListBox1.Add("/a.exe", 3); // a short line after a long one used to cut it
        QTRY_VERIFY(QtOf(Form1->ListBox1).horizontalScrollBar()->maximum() > 0);
        const QListWidgetItem* item = QtOf(Form1->ListBox1).item(1);
        const int textWidth =
            QtOf(Form1->ListBox1).fontMetrics().horizontalAdvance(QString::fromStdString(longPath));
        QVERIFY2(QtOf(Form1->ListBox1).visualItemRect(item).width() >= textWidth,
                 qPrintable(QString::number(QtOf(Form1->ListBox1).visualItemRect(item).width())));
        QCOMPARE(item->toolTip(), QString::fromStdString(longPath));
        QCOMPARE(QtOf(Form1->ListBox1).visualItemRect(item).height(), 13);
    }

    void theFolderBoxShowsItsWholePathAsTooltip() {
        const QString folder = "/home/user/Downloads/very/deep/folder";
        QTest::keyClick(&QtOf(Form1->Edit1), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&QtOf(Form1->Edit1), folder);
        QCOMPARE(QtOf(Form1->Edit1).toolTip(), folder);
    }

    void homeInTheFolderBox_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("meant"); // "HOME" stands for the home folder
        QTest::newRow("tilde alone") << "~"
                                     << "HOME";
        QTest::newRow("tilde slash") << "~/"
                                     << "HOME/";
        QTest::newRow("below home") << "~/Downloads/new"
                                    << "HOME/Downloads/new";
        QTest::newRow("a name starting with tilde") << "~user/x"
                                                    << "~user/x";
        QTest::newRow("tilde inside") << "/srv/~/x"
                                      << "/srv/~/x";
    }
    void homeInTheFolderBox() {
        QFETCH(QString, typed);
        QFETCH(QString, meant);
        qputenv("HOME", "/home/someone");
        meant.replace("HOME", "/home/someone");
        QCOMPARE(QString::fromStdString(ExpandHome(typed.toStdString())), meant);
    }

    void workWatchesTheHomeFolderForATilde() {
        TempDir& home = NewWatchedFolder();
        fs::create_directory(home.path() / "Downloads");
        const QByteArray previousHome = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
        QtOf(Form1->Edit1).setText("~/Downloads");
        QtOf(Form1->Button1).click();
        const bool listed = WriteUntilListed(home / "Downloads/setup.exe");
        qputenv("HOME", previousHome);
        QVERIFY(listed);
    }

    // The program's own files are never tested: a quarantined copy would come back as a hit.
    void ownFilesAreNoHits_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("in the quarantine") << "qarant";
        QTest::newRow("in the data folder") << "data";
        QTest::newRow("through a link to the data home") << "link";
    }
    void ownFilesAreNoHits() {
        QFETCH(QString, where);
        TempDir links;
        std::string directory = QuarantineFolder() + "/";
        if (where == "data")
            directory = DataFolder();
        if (where == "link") {
            fs::create_directory_symlink(data_->path(), links.path() / "data");
            directory = links / "data/Nolvar/qarant/";
        }
        writeFile(directory + "setup.exe", "MZP");
        Application.Minimize();
        FileChanged({FILE_ACTION_ADDED, directory, "", "setup.exe"});
        QCOMPARE(Form1->ListBox1.Count(), 1);
        QVERIFY(QtOf(*Form1).isMinimized());
    }

    void aFolderThatCannotBeWatchedIsReported_data() {
        QTest::addColumn<bool>("isFile");
        QTest::newRow("missing folder") << false;
        QTest::newRow("a file, not a folder") << true;
    }
    void aFolderThatCannotBeWatchedIsReported() {
        QFETCH(bool, isFile);
        TempDir& parent = NewWatchedFolder();
        const std::string folder = parent / "target";
        if (isFile)
            writeFile(folder, "text");
        BoxSnapshot box;
        bool restoredWhenShown = false;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            restoredWhenShown = !QtOf(*Form1).isMinimized();
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Edit1).setText(QString::fromStdString(folder));
        QtOf(Form1->Button1).click();
        QVERIFY(QtOf(*Form1).isMinimized());
        QTRY_COMPARE_WITH_TIMEOUT(catcher.caught(), 1, 10000);
        QCOMPARE(box.title, QString("Nolvar 1.5"));
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QVERIFY2(box.text.contains(QString::fromStdString(folder)), qPrintable(box.text));
        QVERIFY(box.text.endsWith('.'));
        QVERIFY(restoredWhenShown);
        QCOMPARE(Lines(), QStringList{SuspiciousFileHeading});
    }

    // Private folders of another user in the tree, met by a watch that runs as an ordinary
    // user: one warning after arming says how many and names the first few; once a folder's
    // owner lets others read it, what is written there is listed.
    void foldersTheWatchMayNotReadAreReportedInOneWarning() {
        TempDir& folder = NewWatchedFolder();
        std::vector<std::string> privateFolders;
        for (int i = 0; i < 7; ++i) {
            const fs::path p = folder / ("theirs-" + std::to_string(i));
            fs::create_directories(p);
            QCOMPARE(::chown(p.c_str(), 65534, 65534), 0);
            QCOMPARE(::chmod(p.c_str(), 0700), 0);
            privateFolders.push_back(p.string());
        }
        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Edit1).setText(QString::fromStdString(folder.path().string()));
        // The watcher's thread takes the rights of the thread that starts it: an ordinary
        // user's, which honour permission bits and cannot use fanotify.
        if (!testing_support::DropCapabilitiesOfThisThread(
                {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_SYS_ADMIN}))
            QSKIP("the rights cannot be dropped here");
        QtOf(Form1->Button1).click();
        QVERIFY(testing_support::RestoreCapabilitiesOfThisThread());
        QTRY_COMPARE_WITH_TIMEOUT(catcher.caught(), 1, 10000);
        QVERIFY2(box.text.startsWith("Not all of the folder"), qPrintable(box.text));
        QVERIFY2(box.text.contains("nothing written in these 7 folders is tested"),
                 qPrintable(box.text));
        const QString reason = QString::fromStdString(": " + SysErrorMessage(ERROR_ACCESS_DENIED));
        int named = 0;
        for (const std::string& p : privateFolders)
            named += box.text.contains("\n" + QString::fromStdString(p) + reason + "\n");
        QVERIFY2(named == 5, qPrintable(box.text));
        QVERIFY2(box.text.contains("\nand 2 more\n"), qPrintable(box.text));

        QCOMPARE(::chmod(privateFolders[3].c_str(), 0755), 0);
        QVERIFY(WriteUntilListed(privateFolders[3] + "/setup.exe"));
        QCOMPARE(catcher.caught(), 1);
    }

    void blindFolderWarningText_data() {
        QTest::addColumn<QStringList>("told"); // names; "" for more than could be named
        QTest::addColumn<QString>("text");
        const QString head = "Not all of the folder \"/w/\" is watched: nothing written in ";
        const QString tail =
            "\nA folder that may not be read is watched as soon as its rights let it be read.";
        QTest::newRow("one") << QStringList{"a"}
                             << head + "this folder is tested:\n/w/a: Access is denied\n" + tail;
        QTest::newRow("two")
            << QStringList{"a", "b"}
            << head +
                   "these 2 folders is tested:\n/w/a: Access is denied\n/w/b: Access is "
                   "denied\n" +
                   tail;
        QTest::newRow("more than are shown")
            << QStringList{"a", "b", "c", "d", "e", "f", "g"}
            << head +
                   "these 7 folders is tested:\n/w/a: Access is denied\n/w/b: Access is "
                   "denied\n/w/c: Access is denied\n/w/d: Access is denied\n/w/e: Access "
                   "is denied\nand 2 more\n" +
                   tail;
        QTest::newRow("more than could be named")
            << QStringList{"a", ""}
            << head + "more than 1 folders is tested:\n/w/a: Access is denied\nand more\n" + tail;
        QTest::newRow("none named")
            << QStringList{""} << head + "many folders in it is tested: Access is denied.\n" + tail;
        // A name cannot break the box's lines or turn its text around.
        QTest::newRow("disguising name")
            << QStringList{"a\nb"}
            << head + "this folder is tested:\n/w/a\\x0ab: Access is denied\n" + tail;
    }
    void blindFolderWarningText() {
        QFETCH(QStringList, told);
        QFETCH(QString, text);
        BlindFolderReport report;
        for (const QString& name : told)
            report.Add("/w/", name.toStdString(), "Access is denied");
        QCOMPARE(QString::fromStdString(report.TakeText()), text);
        QVERIFY(report.Empty());
    }

    void aWatchTheSystemEndsForGoodIsReported_data() {
        QTest::addColumn<bool>("fanotify");
        QTest::newRow("inotify") << false;
        QTest::newRow("fanotify") << true;
    }
    // The layer refuses every request after a loss it cannot recover from: the window says so
    // in its error box, as when a watch cannot start, instead of watching nothing in silence.
    void aWatchTheSystemEndsForGoodIsReported() {
        using namespace nolvar::win32;
        QFETCH(bool, fanotify);
        TempDir& folder = NewWatchedFolder();
        if (fanotify) {
            const std::string reason = FanotifyUnavailableReason(folder.path().c_str());
            // A run meant to cover both backends may not pass on one.
            if (!reason.empty() && qEnvironmentVariable("NOLVAR_REQUIRE_FANOTIFY") == "1")
                QFAIL(qPrintable("the fanotify row cannot run: " + QString::fromStdString(reason)));
            if (!reason.empty())
                QSKIP(reason.c_str());
        }
        ForceChangeBackend(fanotify ? ChangeBackend::Fanotify : ChangeBackend::Inotify);
        auto dying = std::make_unique<DyingDescriptor>();
        dying->KillAtNextRead();
        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Edit1).setText(QString::fromStdString(folder.path().string()));
        QtOf(Form1->Button1).click();
        // Any change wakes the reader, whose read then fails.
        for (int i = 0; i < 100 && catcher.caught() == 0; ++i) {
            writeFile(folder / ("wake" + std::to_string(i)), "x");
            QTest::qWait(100);
        }
        const std::shared_ptr<TWFSLink> ended = Watcher;
        QTRY_VERIFY_WITH_TIMEOUT(ended && ended->Ended(), 10000);
        dying.reset();
        ForceChangeBackend(std::nullopt);
        QCOMPARE(catcher.caught(), 1); // the error alone, with no warning before it
        QVERIFY2(box.text.startsWith("Cannot watch the folder"), qPrintable(box.text));
        QVERIFY2(box.text.contains(QString::fromStdString(folder.path().string())),
                 qPrintable(box.text));
        QVERIFY2(
            box.text.contains(QString::fromStdString(SysErrorMessage(ERROR_TOO_MANY_OPEN_FILES))),
            qPrintable(box.text));
    }

    void fileChanged_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("listed");
        QTest::newRow("added") << 1 << "x.exe" << QByteArray("MZP") << true;
        QTest::newRow("removed, still there") << 2 << "x.exe" << QByteArray("MZ\x90") << true;
        QTest::newRow("modified") << 3 << "x.exe" << QByteArray("MZP") << true;
        QTest::newRow("modified, no header") << 3 << "x.txt" << QByteArray("ZMP") << false;
        QTest::newRow("empty notification") << 0 << "" << QByteArray() << false;
        QTest::newRow("renamed, old name") << 4 << "x.exe" << QByteArray("MZP") << false;
        // Renamed into place (a download, rsync, a package): the content now has this name.
        QTest::newRow("renamed, new name") << 5 << "x.exe" << QByteArray("MZP") << true;
    }
    void fileChanged() {
        QFETCH(int, action);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, listed);
        TempDir folder;
        if (!name.isEmpty())
            writeFile(folder / name.toStdString(), bytes.toStdString());
        bool minimizedWhenListed = true;
        connect(QtOf(Form1->ListBox1).model(), &QAbstractItemModel::rowsInserted, &QtOf(*Form1),
                [&] { minimizedWhenListed = QtOf(*Form1).isMinimized(); });
        Application.Minimize();

        FileChanged({action, folder.dir(), "", name.toStdString()});

        QCOMPARE(Form1->ListBox1.Count(), listed ? 2 : 1);
        QCOMPARE(QtOf(*Form1).isMinimized(), !listed);
        if (listed) {
            QVERIFY(!minimizedWhenListed);
            QCOMPARE(Form1->ListBox1.Line(1), folder.dir() + name.toStdString());
            QCOMPARE(Form1->ListBox1.Tag(1), action);
        }
    }

    void theSameFileReportedTwiceIsListedTwice() {
        TempDir folder;
        writeFile(folder / "twice.exe", "MZP");
        FileChanged({1, folder.dir(), "", "twice.exe"});
        FileChanged({3, folder.dir(), "", "twice.exe"});
        QCOMPARE(Lines(),
                 (QStringList{SuspiciousFileHeading, QString::fromStdString(folder / "twice.exe"),
                              QString::fromStdString(folder / "twice.exe")}));
    }

    void infoBox_data() {
        QTest::addColumn<int>("closeKey");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void infoBox() {
        QFETCH(int, closeKey);
        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            QTest::keyClick(modal, Qt::Key(closeKey));
        });
        QtOf(Form1->Button5).click(); // returns once the box is closed
        QCOMPARE(catcher.caught(), 1);
        QCOMPARE(box.title, QString("Nolvar 1.5"));
        QCOMPARE(box.icon, int(QMessageBox::NoIcon));
        QVERIFY(box.text.startsWith("Nolvar v." NOLVAR_VERSION_FULL "\n\n"));
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(box.defaultButton, QString("OK"));
        QCOMPARE(box.escapeButton, QString("OK"));
    }

    void hitsAreListedWhileTheInfoBoxIsOpen() {
        TempDir& folder = NewWatchedFolder();
        QtOf(Form1->Edit1).setText(QString::fromStdString(folder.path().string()));
        QtOf(Form1->Button1).click();
        Application.Restore();
        bool listedWhileOpen = false;
        QTimer writer;
        QElapsedTimer open;
        ModalCatcher catcher([&](QWidget* modal) {
            open.start();
            connect(&writer, &QTimer::timeout, modal, [&, modal] {
                listedWhileOpen = Form1->ListBox1.Count() >= 2;
                if (listedWhileOpen || open.hasExpired(10000))
                    ClickButton(modal, "OK");
                else
                    writeFile(folder / "during-info.exe", executableBytes);
            });
            writer.start(50);
        });
        QtOf(Form1->Button5).click();
        writer.stop();
        QVERIFY(listedWhileOpen);
    }

    void firstActivationMakesTheDataFolders_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("no folders yet") << "none";
        QTest::newRow("no base folder yet") << "no base";
        QTest::newRow("folders exist") << "existing";
        QTest::newRow("a file stands in the way") << "file";
    }
    void firstActivationMakesTheDataFolders() {
        QFETCH(QString, before);
        Application.DestroyForms();
        TempDir temp;
        const fs::path base = before == "no base" ? temp.path() / "deeper/share" : temp.path();
        UseDataHome(base);
        const fs::path nolvar = base / "Nolvar";
        const fs::path marker = nolvar / "qarant" / "kept.exe";
        if (before == "existing") {
            fs::create_directories(nolvar / "qarant");
            writeFile(marker, "MZP");
            fs::permissions(nolvar, fs::perms::owner_all);
        } else if (before == "file") {
            writeFile(nolvar, "not a folder");
        }
        struct stat statBefore {};
        ::stat(nolvar.c_str(), &statBefore);

        QVERIFY(OpenWindow());
        QCOMPARE(QApplication::activeModalWidget(), nullptr); // silent, whatever happened
        QCOMPARE(DataFolder(), nolvar.string() + "/");
        if (before == "file") {
            QVERIFY(fs::is_regular_file(nolvar));
            QCOMPARE(fs::file_size(nolvar), std::uintmax_t(12));
            return;
        }
        QVERIFY(fs::is_directory(nolvar / "qarant"));
        if (before != "existing") {
            // They name the user's files and hold copies of them: the user's alone.
            QCOMPARE(fs::status(nolvar).permissions(), fs::perms::owner_all);
            QCOMPARE(fs::status(nolvar / "qarant").permissions(), fs::perms::owner_all);
        }
        if (before == "existing") {
            struct stat statAfter {};
            ::stat(nolvar.c_str(), &statAfter);
            QCOMPARE(statAfter.st_mode, statBefore.st_mode);
            QCOMPARE(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
            QVERIFY(fs::exists(marker));
        }
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
