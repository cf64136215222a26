// The three file buttons: quarantine ("delete"), "write to log" and "read from log", first
// through their functions, then through the window.

#include "ui/Unit1.h"
#include "toolkit/qt_widgets.h"
#include "ui/data_folders.h"
#include "ui/hit_lines.h"
#include "ui/hit_log.h"
#include "tests/ui/modal_catcher.h"
#include "ui/quarantine.h"
#include "ui/log_viewer.h"
#include "ui/quarantine_task.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/unprivileged_child.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

using testing_support::TempDir;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

/// The message of the Exception that call raises, or "" when it raises none.
template <class F> QString ErrorOf(F call) {
    try {
        call();
    } catch (const Exception& e) {
        return QString::fromStdString(e.Message());
    }
    return {};
}

const std::string payload = std::string("MZP\x00", 4) + std::string(100000, 'x');

constexpr uid_t someoneElse = 65534;

/// The names in folder, sorted.
QStringList EntriesOf(const fs::path& folder) {
    QStringList names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names << QString::fromStdString(e.path().filename().string());
    names.sort();
    return names;
}

bool OnOtherFilesystems(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

/// A fresh folder on /dev/shm, a filesystem of its own here.
class ShmDir {
  public:
    ShmDir()
        : path_("/dev/shm/nolvar-ui-test-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter_++)) {
        fs::create_directory(path_);
    }
    ~ShmDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string dir() const { return path_.string() + "/"; }

  private:
    static inline int counter_ = 0;
    fs::path path_;
};

/// This process's resident memory in bytes.
long ResidentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

class FilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> data_;

    /// Lists a new hit file and selects it; returns its path.
    std::string ListAndSelectHit(const TempDir& folder, int action = 3,
                                 const std::string& name = "setup.exe") {
        std::string path = folder / name;
        writeFile(path, payload);
        fs::permissions(path,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        FileChanged({action, folder.dir(), "", name});
        QtOf(Form1->ListBox1).setCurrentRow(Form1->ListBox1.Count() - 1);
        return path;
    }

  private slots:
    void initTestCase() {
        Application.Initialize();
        Application.SetTitle("Nolvar 1.5");
    }
    void cleanupTestCase() { Application.Shutdown(); }
    void init() {
        data_ = std::make_unique<TempDir>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_->path().string()));
        Application.CreateForm(Form1);
        Application.ShowMainForm();
        QVERIFY(QTest::qWaitForWindowActive(&QtOf(*Form1)));
        QVERIFY(fs::is_directory(QuarantineFolder()));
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

    // --- quarantine ---

    void quarantineMovesAndNeverOverwrites_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<QString>("expectedName");
        const int rename = int(QuarantineMove::RenameWhenPossible),
                  copy = int(QuarantineMove::AlwaysCopy);
        QTest::newRow("rename") << rename << false << "setup.exe";
        QTest::newRow("rename, name taken") << rename << true << "setup-1.exe";
        QTest::newRow("copy") << copy << false << "setup.exe";
        QTest::newRow("copy, name taken") << copy << true << "setup-1.exe";
    }
    void quarantineMovesAndNeverOverwrites() {
        QFETCH(int, how);
        QFETCH(bool, nameTaken);
        QFETCH(QString, expectedName);
        TempDir source, quarantine;
        const fs::path path = source / "setup.exe";
        writeFile(path, payload);
        fs::permissions(path, fs::perms::all);
        if (nameTaken)
            writeFile(quarantine / "setup.exe", "earlier");

        const std::string moved =
            QuarantineFile(path, quarantine.path().string(), QuarantineMove(how));

        QCOMPARE(moved, quarantine / expectedName.toStdString());
        QVERIFY(!fs::exists(fs::symlink_status(path)));
        QCOMPARE(ReadAll(moved), payload);
        QCOMPARE(ModeOf(moved), mode_t(0600));
        if (nameTaken)
            QCOMPARE(ReadAll(quarantine / "setup.exe"), std::string("earlier"));
    }

    void quarantineRefusesWhatIsNoRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("gone") << "gone"
                              << "is gone";
        QTest::newRow("symbolic link") << "symlink"
                                       << "a symbolic link stands on the way";
        QTest::newRow("folder") << "folder"
                                << "is no longer a regular file";
        QTest::newRow("fifo") << "fifo"
                              << "is no longer a regular file";
    }
    void quarantineRefusesWhatIsNoRegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        TempDir source, quarantine;
        const fs::path path = source / "setup.exe";
        const fs::path linkTarget = source / "real.exe";
        if (kind == "symlink") {
            writeFile(linkTarget, payload);
            fs::create_symlink(linkTarget, path);
        } else if (kind == "folder") {
            fs::create_directory(path);
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
        }

        const QString error = ErrorOf([&] { QuarantineFile(path, quarantine.path().string()); });

        QVERIFY2(error.contains(message) && error.contains(QString::fromStdString(path)),
                 qPrintable(error));
        QVERIFY(fs::is_empty(quarantine.path()));
        if (kind == "symlink") {
            QVERIFY(fs::is_symlink(path));
            QCOMPARE(ReadAll(linkTarget), payload);
        }
    }

    void quarantineAcrossFilesystemsCopiesThenRemoves() {
        TempDir quarantine;
        const fs::path other = "/dev/shm";
        struct stat a {
        }, b{};
        if (::stat(other.c_str(), &a) != 0 || ::stat(quarantine.path().c_str(), &b) != 0 ||
            a.st_dev == b.st_dev)
            QSKIP("no second filesystem at hand");
        const fs::path path = other / ("nolvar-quarantine-" + std::to_string(::getpid()) + ".exe");
        writeFile(path, payload);
        const std::string moved = QuarantineFile(path, quarantine.path().string());
        QVERIFY(!fs::exists(path));
        QCOMPARE(ReadAll(moved), payload);
        QCOMPARE(ModeOf(moved), mode_t(0600));
    }

    // As an ordinary user: a file of someone else's cannot have its mode changed, and a folder
    // of someone else's keeps its entries. Nothing executable and no stray copy may stay.
    void quarantineOfSomeoneElsesFile_data() {
        QTest::addColumn<bool>("otherFilesystem");
        QTest::addColumn<bool>("theirFolder");
        QTest::addColumn<QString>("error");
        QTest::newRow("their file, same filesystem") << false << false << "";
        QTest::newRow("their file, other filesystem") << true << false << "";
        QTest::newRow("their folder, same filesystem") << false << true << "Permission denied";
        QTest::newRow("their folder, other filesystem") << true << true << "cannot be removed";
    }
    void quarantineOfSomeoneElsesFile() {
        QFETCH(bool, otherFilesystem);
        QFETCH(bool, theirFolder);
        QFETCH(QString, error);
        TempDir local;
        ShmDir shm;
        const fs::path quarantine = data_->path() / "q";
        fs::create_directory(quarantine);
        const fs::path folder = (otherFilesystem ? shm.path() : local.path()) / "in";
        if (OnOtherFilesystems(folder.parent_path(), quarantine) != otherFilesystem)
            QSKIP("the filesystems here are not as this row needs");
        fs::create_directory(folder);
        const fs::path path = folder / "setup.exe";
        writeFile(path, payload);
        QCOMPARE(::chmod(path.c_str(), 0755), 0);
        QCOMPARE(::chown(path.c_str(), someoneElse, someoneElse), 0);
        if (theirFolder)
            QCOMPARE(::chown(folder.c_str(), someoneElse, someoneElse), 0);

        // Twice, as a user would retry after an error.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ChildResult child = RunWithoutCapabilities([&] {
                try {
                    return "moved " + QuarantineFile(path, quarantine.string());
                } catch (const Exception& e) {
                    return "error " + e.Message();
                }
            });
            QVERIFY(child.exitedNormally);
            const QString output = QString::fromStdString(child.output);
            if (!error.isEmpty()) {
                QVERIFY2(output.startsWith("error ") && output.contains(error), qPrintable(output));
                QVERIFY(fs::exists(path));
                QCOMPARE(EntriesOf(quarantine), QStringList());
                continue;
            }
            QCOMPARE(output,
                     QString::fromStdString("moved " + (quarantine / "setup.exe").string()));
            QVERIFY(!fs::exists(path));
            QCOMPARE(EntriesOf(quarantine), QStringList{"setup.exe"});
            const fs::path moved = quarantine / "setup.exe";
            QCOMPARE(ModeOf(moved), mode_t(0600));
            struct stat info {};
            QCOMPARE(::stat(moved.c_str(), &info), 0);
            QCOMPARE(info.st_uid, ::getuid());
            QCOMPARE(ReadAll(moved), payload);
            break;
        }
    }

    // The file that was tested, and no other: one put in its place since is refused, even
    // when the question could not notice (the swap came after the last look).
    void quarantineRefusesAnotherFileThanTheOneTested() {
        TempDir source, quarantine;
        const fs::path path = source / "setup.exe";
        writeFile(path, payload);
        TFileStatus tested;
        QVERIFY(!FileStatusOf(path.string(), tested));
        fs::rename(path, source / "tested.exe");
        writeFile(path, payload);
        const QString error = ErrorOf([&] {
            QuarantineFile(path, quarantine.path().string(), QuarantineMove::RenameWhenPossible,
                           nullptr, &tested);
        });
        QVERIFY2(error.contains("another file has taken its name"), qPrintable(error));
        QVERIFY(fs::exists(path));
        QVERIFY(fs::is_empty(quarantine.path()));
    }

    void aCancelledCopyLeavesEverythingAsItWas() {
        ShmDir shm;
        const fs::path quarantine = data_->path() / "q";
        fs::create_directory(quarantine);
        const fs::path path = shm.path() / "setup.exe";
        writeFile(path, payload);
        QuarantineProgress progress;
        progress.cancelled = true;
        const QString error = ErrorOf([&] {
            QuarantineFile(path, quarantine.string(), QuarantineMove::RenameWhenPossible,
                           &progress);
        });
        QVERIFY2(error.contains("cancelled"), qPrintable(error));
        QCOMPARE(ReadAll(path), payload);
        QCOMPARE(EntriesOf(quarantine), QStringList());
    }

    // --- log ---

    void logEscapesControlBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("logged");
        QTest::newRow("newline forging a line")
            << QByteArray("a.exe\n2026-01-01T00:00:00 Delete: /b")
            << "a.exe\\x0a2026-01-01T00:00:00 Delete: /b";
        QTest::newRow("carriage return") << QByteArray("a\rb") << "a\\x0db";
        QTest::newRow("tab and escape") << QByteArray("a\t\x1b") << "a\\x09\\x1b";
        QTest::newRow("delete byte") << QByteArray("a\x7f") << "a\\x7f";
        QTest::newRow("backslash, so an escape is never ambiguous")
            << QByteArray("a\\x0a") << "a\\\\x0a";
        QTest::newRow("UTF-8 kept") << QByteArray("f\xc3\xa9.exe") << "f\u00e9.exe";
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                      "b")
                                        << "a\\xe2\\x80\\xa8b";
        QTest::newRow("paragraph separator") << QByteArray("a\xe2\x80\xa9") << "a\\xe2\\x80\\xa9";
        QTest::newRow("right-to-left override turning exe.txt around")
            << QByteArray("a\xe2\x80\xaetxt.exe") << "a\\xe2\\x80\\xaetxt.exe";
        QTest::newRow("isolate") << QByteArray("\xe2\x81\xa6x\xe2\x81\xa9")
                                 << "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9";
        QTest::newRow("C1 next line") << QByteArray("a\xc2\x85"
                                                    "b")
                                      << "a\\xc2\\x85b";
    }
    void logEscapesControlBytes() {
        QFETCH(QByteArray, name);
        QFETCH(QString, logged);
        const std::string line = FormatLogLine(0, 3, "/d/" + name.toStdString());
        QCOMPARE(QString::fromStdString(line).mid(20), "Change: /d/" + logged);
        QCOMPARE(line.find('\n'), std::string::npos);
    }

    void logLineFormat_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("added") << 1 << "Create: /a b/setup.exe";
        QTest::newRow("removed") << 2 << "Delete: /a b/setup.exe";
        QTest::newRow("modified") << 3 << "Change: /a b/setup.exe";
        QTest::newRow("no action of its own") << 0 << "Change: /a b/setup.exe";
    }
    void logLineFormat() {
        QFETCH(int, action);
        QFETCH(QString, text);
        const std::time_t when = 1'797'170'602;
        const QString stamp = QDateTime::fromSecsSinceEpoch(when).toString("yyyy-MM-ddTHH:mm:ss");
        QCOMPARE(QString::fromStdString(FormatLogLine(when, action, "/a b/setup.exe")),
                 stamp + " " + text);
    }

    void logAppendsAndReadsBack() {
        const std::string log = data_->path() / "log.txt";
        QVERIFY(!ReadLog(log).has_value());
        writeFile(log, "earlier line\n");
        AppendToLog(log, {"one", "two"});
        AppendToLog(log, {"three"});
        QCOMPARE(ReadLog(log).value_or(""), std::string("earlier line\none\ntwo\nthree\n"));
    }

    void aFailedAppendLeavesTheLogAsItWas() {
        const std::string log = data_->path() / "log.txt";
        const std::string earlier = "2026-01-01T00:00:00 Change: /x\n";
        writeFile(log, earlier);
        // The file-size limit stands in for a full disk: the write stops part-way.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = earlier.size() + 10;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        const QString error = ErrorOf([&] { AppendToLog(log, {std::string(100, 'y')}); });
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY2(error.contains(QString::fromStdString(log)), qPrintable(error));
        QCOMPARE(ReadAll(log), earlier);
    }

    void aLogThatIsNoFileIsAnError() {
        const std::string log = data_->path() / "log.txt";
        fs::create_directory(log);
        QVERIFY(!ErrorOf([&] { AppendToLog(log, {"line"}); }).isEmpty());
        QVERIFY(!ErrorOf([&] { ReadLog(log); }).isEmpty());
    }

    // The reader opens the log as the writer does: a log that is a link shows nothing of the
    // file it leads to.
    void aLogThatIsALinkIsNeitherReadNorWritten() {
        const std::string log = data_->path() / "log.txt";
        const std::string secret = data_->path() / "secret";
        writeFile(secret, "root:x:0:0\n");
        fs::create_symlink(secret, log);
        QVERIFY(!ErrorOf([&] { AppendToLog(log, {"line"}); }).isEmpty());
        QVERIFY(!ErrorOf([&] { ReadLog(log); }).isEmpty());
        QVERIFY(!ErrorOf([&] { CreateLogViewer(log); }).isEmpty());
        QCOMPARE(ReadAll(secret), std::string("root:x:0:0\n"));
    }

    // --- through the window ---

    // A name with a line separator and a right-to-left override is shown escaped in the list
    // and its tooltip, as the log writes it, yet the line still names that very file.
    void theListShowsNamesEscapedAndKeepsThemExact() {
        TempDir folder;
        const std::string name = "a\xe2\x80\xa8"
                                 "b\xe2\x80\xaetxt.exe\\";
        const std::string path = ListAndSelectHit(folder, 3, name);
        const QListWidgetItem* item = QtOf(Form1->ListBox1).item(1);
        const QString shown = QString::fromStdString(folder.dir()) + "a\\xe2\\x80\\xa8"
                                                                     "b\\xe2\\x80\\xaetxt.exe\\\\";
        QCOMPARE(item->text(), shown);
        QCOMPARE(item->toolTip(), shown);
        QCOMPARE(Form1->ListBox1.Line(1), path);
    }

    // A log written by an older release, or by hand, may hold a name as it is: the viewer shows
    // its separators and bidi controls escaped, so one entry stays one line as it reads.
    void theViewerEscapesWhatTheLogHoldsRaw() {
        writeFile(LogFilePath(), "T Change: /a\xe2\x80\xa8T Delete: /b \\x0a\xe2\x80\xae.exe\n");
        QString shown;
        ModalCatcher catcher([&](QWidget* modal) {
            if (auto* view = modal->findChild<QPlainTextEdit*>())
                shown = view->toPlainText();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QtOf(Form1->Button7).click();
        QCOMPARE(shown,
                 QString("T Change: /a\\xe2\\x80\\xa8T Delete: /b \\x0a\\xe2\\x80\\xae.exe\n"));
    }

    // The line may be old: the file can have been overwritten since it was listed.
    void deleteTestsTheHeaderAgain_data() {
        QTest::addColumn<bool>("whileAsking"); // overwritten while the first question is open
        QTest::addColumn<QString>("answer");
        QTest::newRow("moved all the same") << false << "Yes";
        QTest::newRow("left alone") << false << "No";
        QTest::newRow("overwritten while asking, moved") << true << "Yes";
        QTest::newRow("overwritten while asking, left") << true << "No";
    }
    void deleteTestsTheHeaderAgain() {
        QFETCH(bool, whileAsking);
        QFETCH(QString, answer);
        TempDir folder;
        const std::string path = ListAndSelectHit(folder);
        if (!whileAsking)
            writeFile(path, "plain text now");
        QStringList texts;
        ModalCatcher catcher([&](QWidget* modal) {
            texts << SnapshotOf(modal).text;
            if (whileAsking && texts.size() == 1) {
                writeFile(path, "plain text now");
                ClickButton(modal, "Yes");
                return;
            }
            ClickButton(modal, answer);
        });
        QtOf(Form1->Button4).click();
        QCOMPARE(texts.size(), whileAsking ? 2 : 1);
        QVERIFY2(texts.back().contains("no longer begins with an executable header") &&
                     texts.back().contains(QString::fromStdString(path)),
                 qPrintable(texts.back()));
        QCOMPARE(fs::exists(path), answer == "No");
        QCOMPARE(fs::exists(QuarantineFolder() + "/setup.exe"), answer == "Yes");
    }

    // Another user lists att/dl/shadow, then swaps dl for a link to a folder of the victim's
    // holding a file of the same name: the listed path now leads there. Quarantine refuses,
    // whether the swap came before "delete" or while its question was open.
    void deleteRefusesAFolderSwappedForALink_data() {
        QTest::addColumn<bool>("afterYes");
        QTest::addColumn<bool>("otherFilesystem");
        QTest::newRow("swapped before the question") << false << false;
        QTest::newRow("swapped after Yes") << true << false;
        QTest::newRow("swapped after Yes, copy across filesystems") << true << true;
    }
    void deleteRefusesAFolderSwappedForALink() {
        QFETCH(bool, afterYes);
        QFETCH(bool, otherFilesystem);
        TempDir local;
        ShmDir shm;
        const fs::path base = otherFilesystem ? shm.path() : local.path();
        if (otherFilesystem && !OnOtherFilesystems(base, QuarantineFolder()))
            QSKIP("the quarantine is on /dev/shm's filesystem");
        fs::create_directories(base / "att/dl");
        fs::create_directories(base / "victim");
        const fs::path listed = base / "att/dl/shadow";
        writeFile(listed, payload);
        writeFile(base / "victim/shadow", payload);
        Form1->ListBox1.Add(listed.string(), 3);
        QtOf(Form1->ListBox1).setCurrentRow(1);
        const auto swap = [&] {
            fs::rename(base / "att/dl", base / "att/dl.old");
            fs::create_directory_symlink(base / "victim", base / "att/dl");
        };
        if (!afterYes)
            swap();
        QList<BoxSnapshot> boxes;
        ModalCatcher catcher([&](QWidget* modal) {
            boxes << SnapshotOf(modal);
            if (afterYes && boxes.size() == 1)
                swap();
            ClickButton(modal, boxes.size() == 1 && afterYes ? "Yes" : "OK");
        });
        QtOf(Form1->Button4).click();

        QCOMPARE(boxes.size(), afterYes ? 2 : 1);
        QCOMPARE(boxes.back().icon, int(QMessageBox::Critical));
        QVERIFY2(boxes.back().text.contains("a symbolic link stands on the way"),
                 qPrintable(boxes.back().text));
        QCOMPARE(ReadAll(base / "victim/shadow"), payload);
        QCOMPARE(ReadAll(base / "att/dl.old/shadow"), payload);
        QCOMPARE(EntriesOf(QuarantineFolder()), QStringList());
    }

    // bin/tool and bin/copy are one file: quarantining "copy" must not take the mode of
    // "tool" away. A private copy goes into the quarantine and only "copy" is removed.
    void deleteOfAHardLinkedFileLeavesTheOtherNames() {
        TempDir folder;
        fs::create_directory(folder / "bin");
        const fs::path tool = folder / "bin/tool";
        const fs::path copy = folder / "bin/copy";
        writeFile(tool, payload);
        QCOMPARE(::chmod(tool.c_str(), 0755), 0);
        fs::create_hard_link(tool, copy);
        Form1->ListBox1.Add(copy.string(), 3);
        QtOf(Form1->ListBox1).setCurrentRow(1);
        QStringList texts;
        ModalCatcher catcher([&](QWidget* modal) {
            texts << SnapshotOf(modal).text;
            ClickButton(modal, "Yes");
        });
        QtOf(Form1->Button4).click();

        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains("1 other name(s)") && texts[0].contains("only this name"),
                 qPrintable(texts[0]));
        QVERIFY(!fs::exists(copy));
        QCOMPARE(ModeOf(tool), mode_t(0755));
        QCOMPARE(fs::hard_link_count(tool), std::uintmax_t(1));
        const fs::path moved = QuarantineFolder() + "/copy";
        QCOMPARE(ReadAll(moved), payload);
        QCOMPARE(ModeOf(moved), mode_t(0600));
    }

    // Another user planted a data folder, quarantine folder or log of their choosing (or made
    // ours writable to them): the window refuses to quarantine or log, and says what is wrong
    // with which, rather than write where they lead.
    void plantedDataFoldersAreRefused_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("wrong");
        QTest::newRow("data folder a link") << "data link"
                                            << "is a symbolic link";
        QTest::newRow("quarantine a link") << "qarant link"
                                           << "is a symbolic link";
        QTest::newRow("quarantine someone else's") << "qarant theirs"
                                                   << "belongs to user 65534";
        QTest::newRow("quarantine writable by others")
            << "qarant writable"
            << "may be written by its group or by others";
        QTest::newRow("log a link") << "log link"
                                    << "is a symbolic link";
    }
    void plantedDataFoldersAreRefused() {
        QFETCH(QString, planted);
        QFETCH(QString, wrong);
        TempDir theirs;
        const fs::path data = fs::path(DataFolder()).parent_path();
        const fs::path qarant = QuarantineFolder();
        fs::path named = qarant;
        if (planted == "data link") {
            fs::remove_all(data);
            fs::create_directory_symlink(theirs.path(), data);
            named = data;
        } else if (planted == "qarant link") {
            fs::remove_all(qarant);
            fs::create_directory_symlink(theirs.path(), qarant);
        } else if (planted == "qarant theirs") {
            QCOMPARE(::chown(qarant.c_str(), someoneElse, someoneElse), 0);
        } else if (planted == "qarant writable") {
            QCOMPARE(::chmod(qarant.c_str(), 0777), 0);
        } else {
            fs::create_symlink(theirs / "log", LogFilePath());
            writeFile(theirs / "log", "theirs\n");
            named = LogFilePath();
        }
        TempDir folder;
        const std::string path = ListAndSelectHit(folder);
        QList<BoxSnapshot> boxes;
        ModalCatcher catcher([&](QWidget* modal) {
            boxes << SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Button4).click();
        QtOf(Form1->Button6).click();

        QCOMPARE(boxes.size(), 2);
        for (const BoxSnapshot& box : boxes) {
            QCOMPARE(box.icon, int(QMessageBox::Critical));
            QVERIFY2(box.text.contains(QString::fromStdString(named.string())) &&
                         box.text.contains(wrong),
                     qPrintable(box.text));
        }
        QCOMPARE(ReadAll(path), payload);
        // The watch goes on listing hits.
        writeFile(folder / "later.exe", payload);
        FileChanged({3, folder.dir(), "", "later.exe"});
        QCOMPARE(Form1->ListBox1.Line(Form1->ListBox1.Count() - 1), folder / "later.exe");
        if (planted == "log link")
            QCOMPARE(ReadAll(theirs / "log"), std::string("theirs\n"));
        else if (planted.endsWith("link"))
            QCOMPARE(EntriesOf(theirs.path()), QStringList());
    }

    // With the question's default on Yes, Enter, Enter must not quarantine a second file.
    void afterADeleteNoLineIsSelected() {
        TempDir folder;
        const std::string first = ListAndSelectHit(folder, 3, "first.exe");
        const std::string second = ListAndSelectHit(folder, 3, "second.exe");
        QtOf(Form1->ListBox1).setCurrentRow(1);
        QStringList texts;
        ModalCatcher catcher([&](QWidget* modal) {
            texts << SnapshotOf(modal).text;
            QTest::keyClick(modal, Qt::Key_Return);
        });
        QtOf(Form1->Button4).click();
        QtOf(Form1->Button4).click();
        QCOMPARE(texts.size(), 2);
        QVERIFY(!fs::exists(first));
        QCOMPARE(Form1->ListBox1.ItemIndex(), -1);
        QVERIFY2(texts[1].startsWith("Select"), qPrintable(texts[1]));
        QVERIFY(fs::exists(second));
    }

    void deleteRefusesAFileInsideTheQuarantine() {
        const std::string path = QuarantineFolder() + "/setup.exe";
        writeFile(path, payload);
        Form1->ListBox1.Add(path, 3);
        QtOf(Form1->ListBox1).setCurrentRow(1);
        QList<BoxSnapshot> boxes;
        ModalCatcher catcher([&](QWidget* modal) {
            boxes << SnapshotOf(modal);
            ClickButton(modal,
                        boxes.size() == 1 && boxes[0].buttons.contains("Yes") ? "Yes" : "OK");
        });
        QtOf(Form1->Button4).click();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, int(QMessageBox::Critical));
        QVERIFY2(boxes[0].text.contains("is in the quarantine folder already"),
                 qPrintable(boxes[0].text));
        QCOMPARE(EntriesOf(QuarantineFolder()), QStringList{"setup.exe"});
    }

    // A large copy to another filesystem runs on a worker: the loop turns (hand-overs, paints)
    // and the user sees how far it has come.
    void aLargeCopyShowsProgressAndKeepsTheLoopTurning() {
        ShmDir shm;
        if (!OnOtherFilesystems(shm.path(), QuarantineFolder()))
            QSKIP("the quarantine is on /dev/shm's filesystem");
        const std::string path = shm.dir() + "large.exe";
        // Large enough that no machine copies it (and flushes the copy) before the first look
        // at the worker, a few milliseconds in, nor before the box has been seen.
        const std::uint64_t size = 32 * QuarantineProgressBytes;
        {
            std::ofstream out(path, std::ios::binary);
            out << "MZP";
            const std::string chunk(1 << 20, 'x');
            for (std::uint64_t written = 3; written < size; written += chunk.size())
                out.write(chunk.data(), static_cast<std::streamsize>(
                                            std::min<std::uint64_t>(chunk.size(), size - written)));
        }
        FileChanged({3, shm.dir(), "", "large.exe"});
        QtOf(Form1->ListBox1).setCurrentRow(1);
        bool progressShown = false;
        ModalCatcher catcher([&](QWidget* modal) {
            if (qobject_cast<QProgressDialog*>(modal))
                progressShown = true;
            else
                ClickButton(modal, "Yes");
        });
        int ticksDuringDelete = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticksDuringDelete; });
        ticker.start(0);
        QtOf(Form1->Button4).click();
        ticker.stop();

        QVERIFY(progressShown);
        QVERIFY2(ticksDuringDelete > 10, qPrintable(QString::number(ticksDuringDelete)));
        QVERIFY(!fs::exists(path));
        const std::string moved = QuarantineFolder() + "/large.exe";
        QCOMPARE(fs::file_size(moved), size);
        std::ifstream in(moved, std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        QCOMPARE(head, std::string("MZPx"));
    }

    // A watch over the data folder (here the whole data home) sees the copy being written into
    // the quarantine; it is the program's own file and never listed.
    void aWatchOverTheDataFolderNeverListsTheQuarantinedCopy() {
        ShmDir shm;
        if (!OnOtherFilesystems(shm.path(), QuarantineFolder()))
            QSKIP("the quarantine is on /dev/shm's filesystem");
        QtOf(Form1->Edit1).setText(QString::fromStdString(data_->path().string()));
        QtOf(Form1->Button1).click();
        // Armed once a file of its own is listed.
        const std::string armed = data_->path() / "armed.exe";
        QTimer writer;
        connect(&writer, &QTimer::timeout, [&] { writeFile(armed, "MZP"); });
        writer.start(50);
        QVERIFY(QTest::qWaitFor([&] { return Form1->ListBox1.Count() >= 2; }, 10000));
        writer.stop();

        writeFile(shm.dir() + "setup.exe", payload);
        const int row = AddHit(Form1->ListBox1, shm.dir() + "setup.exe", 3, 0);
        QtOf(Form1->ListBox1).setCurrentRow(row);
        ModalCatcher catcher([&](QWidget* modal) { ClickButton(modal, "Yes"); });
        QtOf(Form1->Button4).click();
        QVERIFY(fs::exists(QuarantineFolder() + "/setup.exe"));

        // Changes arrive in order: once this one is listed, the copy's have been seen.
        const std::string later = data_->path() / "later.exe";
        writeFile(later, "MZP");
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (int i = 1; i < Form1->ListBox1.Count(); ++i)
                    if (Form1->ListBox1.Line(i) == later)
                        return true;
                return false;
            },
            10000));
        for (int i = 1; i < Form1->ListBox1.Count(); ++i)
            QVERIFY2(Form1->ListBox1.Line(i).rfind(DataFolder(), 0) != 0,
                     Form1->ListBox1.Line(i).c_str());
        StopWatch();
    }

    void deleteButton_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("delKey"); // Del on the selected line instead of the button
        QTest::newRow("confirmed") << "Yes" << false << QByteArray("setup.exe") << false;
        QTest::newRow("declined") << "No" << false << QByteArray("setup.exe") << false;
        QTest::newRow("file gone meanwhile") << "Yes" << true << QByteArray("setup.exe") << false;
        // Linux names are bytes: the line must lead back to this very file, not to a look-alike.
        QTest::newRow("name not valid UTF-8")
            << "Yes" << false << QByteArray("set\377up.exe") << false;
        QTest::newRow("Del, confirmed") << "Yes" << false << QByteArray("setup.exe") << true;
        QTest::newRow("Del, declined") << "No" << false << QByteArray("setup.exe") << true;
    }
    void deleteButton() {
        QFETCH(QString, answer);
        QFETCH(bool, gone);
        QFETCH(QByteArray, name);
        QFETCH(bool, delKey);
        TempDir folder;
        const std::string path = ListAndSelectHit(folder, 3, name.toStdString());
        if (gone)
            fs::remove(path);
        QList<BoxSnapshot> boxes;
        ModalCatcher catcher([&](QWidget* modal) {
            boxes << SnapshotOf(modal);
            ClickButton(modal, boxes.size() == 1 ? answer : "OK");
        });

        if (delKey)
            QTest::keyClick(&QtOf(Form1->ListBox1), Qt::Key_Delete);
        else
            QtOf(Form1->Button4).click();

        QVERIFY(boxes.size() >= 1);
        QVERIFY(boxes[0].text.contains(QString::fromStdString(path)));
        QCOMPARE(boxes[0].buttons, (QStringList{"Yes", "No"}));
        const std::string moved = QuarantineFolder() + "/" + name.toStdString();
        if (answer == "No") {
            QCOMPARE(boxes.size(), 1);
            QVERIFY(fs::exists(path));
            QCOMPARE(Form1->ListBox1.Count(), 2);
            QVERIFY(!fs::exists(LogFilePath()));
        } else if (gone) {
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[1].icon, int(QMessageBox::Critical));
            QVERIFY2(boxes[1].text.contains("is gone"), qPrintable(boxes[1].text));
            QCOMPARE(Form1->ListBox1.Count(), 2);
        } else {
            QCOMPARE(boxes.size(), 1);
            QVERIFY(!fs::exists(path));
            QCOMPARE(ReadAll(moved), payload);
            QCOMPARE(ModeOf(moved), mode_t(0600));
            QCOMPARE(Form1->ListBox1.Count(), 1);
            const std::string log = ReadAll(LogFilePath());
            QVERIFY2(log.find(" Delete: " + path + " -> " + moved + "\n") != std::string::npos,
                     log.c_str());
        }
    }

    void deleteTakesEveryLineOfTheFileAndNoOther() {
        TempDir folder;
        writeFile(folder / "other.exe", "MZP");
        const std::string path = ListAndSelectHit(folder, 1);
        FileChanged({3, folder.dir(), "", "other.exe"});
        FileChanged({3, folder.dir(), "", "setup.exe"});
        QCOMPARE(Form1->ListBox1.Count(), 4);
        QtOf(Form1->ListBox1).setCurrentRow(1);
        ModalCatcher catcher([&](QWidget* modal) { ClickButton(modal, "Yes"); });

        QtOf(Form1->Button4).click();

        QVERIFY(!fs::exists(path));
        QCOMPARE(Form1->ListBox1.Count(), 2);
        QCOMPARE(Form1->ListBox1.Line(1), folder / "other.exe");
    }

    // Del where no hit is selected is no "delete": no question, and in the folder box it deletes
    // a character as it always does.
    void delElsewhereQuarantinesNothing_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("on the heading") << "heading";
        QTest::newRow("no line selected") << "none";
        QTest::newRow("in the folder box") << "folder box";
    }
    void delElsewhereQuarantinesNothing() {
        QFETCH(QString, where);
        TempDir folder;
        const std::string path = ListAndSelectHit(folder);
        QWidget* target = &QtOf(Form1->ListBox1);
        if (where == "heading")
            QtOf(Form1->ListBox1).setCurrentRow(0);
        else if (where == "none")
            Form1->ListBox1.SetItemIndex(-1);
        else
            target = &QtOf(Form1->Edit1);
        target->setFocus();
        QtOf(Form1->Edit1).setText("/tmp");
        QtOf(Form1->Edit1).setCursorPosition(0);
        ModalCatcher catcher([](QWidget* modal) { modal->close(); });

        QTest::keyClick(target, Qt::Key_Delete);

        QCOMPARE(catcher.caught(), 0);
        QVERIFY(fs::exists(path));
        QCOMPARE(Form1->ListBox1.Count(), 2);
        QCOMPARE(QtOf(Form1->Edit1).text(), where == "folder box" ? "tmp" : "/tmp");
    }

    void deleteWithoutASelectedHitSaysSo() {
        TempDir folder;
        ListAndSelectHit(folder);
        QtOf(Form1->ListBox1).setCurrentRow(0); // the heading is no file
        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Button4).click();
        QCOMPARE(catcher.caught(), 1);
        QVERIFY(box.text.startsWith("Select"));
        QCOMPARE(Form1->ListBox1.Count(), 2);
    }

    void writeToLogWritesEachHitOnceStampedWhenFound() {
        TempDir folder;
        const std::time_t foundA = 1'797'170'602, foundB = foundA + 61;
        AddHit(Form1->ListBox1, folder / "a.exe", 1, foundA);
        AddHit(Form1->ListBox1, folder / "b.exe", 3, foundB);
        QStringList texts;
        ModalCatcher catcher([&](QWidget* modal) {
            texts << SnapshotOf(modal).text;
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Button6).click();
        QtOf(Form1->Button6).click(); // nothing new: nothing repeated
        AddHit(Form1->ListBox1, folder / "c.exe", 3, foundB + 1);
        QtOf(Form1->Button6).click();

        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].startsWith("2 lines written"));
        QCOMPARE(texts[1], QString("Every listed file is in the log already."));
        QVERIFY(texts[2].startsWith("1 line written"));
        const QStringList lines =
            QString::fromStdString(ReadAll(LogFilePath())).split('\n', Qt::SkipEmptyParts);
        const auto expected = [&](std::time_t when, const char* action, const char* name) {
            return QString::fromStdString(FormatLogLine(when, 0, "")).left(20) + action + ": " +
                   QString::fromStdString(folder / name);
        };
        QCOMPARE(ModeOf(LogFilePath()), mode_t(0600)); // it names the user's files
        QCOMPARE(lines, (QStringList{expected(foundA, "Create", "a.exe"),
                                     expected(foundB, "Change", "b.exe"),
                                     expected(foundB + 1, "Change", "c.exe")}));
    }

    // "work" starts the list afresh, but a found file that was never logged must not vanish
    // without a trace.
    void workLogsTheHitsNotLoggedYetBeforeClearingTheList() {
        TempDir folder, watched;
        const std::time_t found = 1'797'170'602;
        AddHit(Form1->ListBox1, folder / "a.exe", 1, found);
        ModalCatcher catcher([](QWidget* modal) { ClickButton(modal, "OK"); });
        QtOf(Form1->Button6).click();
        QCOMPARE(catcher.caught(), 1);
        AddHit(Form1->ListBox1, folder / "b.exe", 3, found + 1);
        AddHit(Form1->ListBox1, folder / "b.exe", 3, found + 2); // listed twice, found twice

        QtOf(Form1->Edit1).setText(QString::fromStdString(watched.path().string()));
        QtOf(Form1->Button1).click();

        QCOMPARE(catcher.caught(), 1); // no box of its own
        QVERIFY(QtOf(*Form1).isMinimized());
        QCOMPARE(Form1->ListBox1.Count(), 1);
        const std::string expected = FormatLogLine(found, 1, folder / "a.exe") + "\n" +
                                     FormatLogLine(found + 1, 3, folder / "b.exe") + "\n" +
                                     FormatLogLine(found + 2, 3, folder / "b.exe") + "\n";
        QCOMPARE(ReadAll(LogFilePath()), expected);
        QtOf(Form1->Button1).click(); // nothing listed: nothing more
        QCOMPARE(ReadAll(LogFilePath()), expected);
        // The watch ends before its folder goes with the test: a watched folder that is
        // deleted is said in a box.
        const std::shared_ptr<TWFSLink> last = Watcher;
        StopWatch();
        QVERIFY(QTest::qWaitFor([&] { return !last || last->Ended(); }, 10000));
    }

    void workKeepsTheListWhenTheLogCannotBeWritten() {
        TempDir folder, watched;
        ListAndSelectHit(folder);
        fs::create_directory(LogFilePath());
        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Edit1).setText(QString::fromStdString(watched.path().string()));
        QtOf(Form1->Button1).click();

        QCOMPARE(catcher.caught(), 1);
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QVERIFY2(box.text.contains("log.txt") && box.text.contains("kept"), qPrintable(box.text));
        QCOMPARE(Form1->ListBox1.Count(), 2);
        QVERIFY(!QtOf(*Form1).isMinimized());
        QVERIFY(!Watcher); // nothing watched that the user could mistake for the new folder
    }

    void writeToLogWithoutHitsOrWithABrokenLog_data() {
        QTest::addColumn<bool>("withHit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing listed") << false << "There are no suspicious files";
        QTest::newRow("log is a folder") << true << "log.txt";
    }
    void writeToLogWithoutHitsOrWithABrokenLog() {
        QFETCH(bool, withHit);
        QFETCH(QString, expected);
        TempDir folder;
        if (withHit) {
            ListAndSelectHit(folder);
            fs::create_directory(LogFilePath());
        }
        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Button6).click();
        QCOMPARE(catcher.caught(), 1);
        QVERIFY2(box.text.contains(expected), qPrintable(box.text));
        QCOMPARE(Form1->ListBox1.Count(), withHit ? 2 : 1);
    }

    void readFromLogShowsTheLogScrolledToTheEnd() {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "2026-01-01T00:00:00 Change: /file" + std::to_string(i) + "\n";
        writeFile(LogFilePath(), text);
        QString shown;
        bool readOnly = false;
        bool atEnd = false;
        ModalCatcher catcher([&](QWidget* modal) {
            auto* view = modal->findChild<QPlainTextEdit*>();
            if (view) {
                shown = view->toPlainText();
                readOnly = view->isReadOnly();
                QScrollBar* bar = view->verticalScrollBar();
                atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
            }
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QtOf(Form1->Button7).click();
        QCOMPARE(catcher.caught(), 1);
        QCOMPARE(shown.toStdString(), text);
        QVERIFY(readOnly);
        QVERIFY(atEnd);
    }

    void readFromLogShowsTheNewestPartAndReachesTheRest() {
        std::string text;
        for (int i = 0; text.size() < 2 * LogViewerPartBytes + 1000; ++i)
            text += "2026-01-01T00:00:00 Change: /folder/file" + std::to_string(i) + ".exe\n";
        writeFile(LogFilePath(), text);
        QStringList shown;
        ModalCatcher catcher([&](QWidget* modal) {
            auto* view = modal->findChild<QPlainTextEdit*>();
            auto* earlier = modal->findChild<QPushButton*>("earlierEntries");
            if (!view || !earlier)
                return QTest::keyClick(modal, Qt::Key_Escape);
            shown << view->toPlainText();
            for (int i = 0; i < 5 && earlier->isEnabled(); ++i) {
                earlier->click();
                shown << view->toPlainText();
            }
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QtOf(Form1->Button7).click();
        QCOMPARE(catcher.caught(), 1);
        QVERIFY(shown.size() >= 3);
        const QString whole = QString::fromStdString(text);
        QVERIFY(shown.front().size() <= qsizetype(LogViewerPartBytes));
        QVERIFY(whole.endsWith(shown.front()));
        QVERIFY(whole.at(whole.size() - shown.front().size() - 1) == '\n'); // whole lines
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY(shown[i].size() > shown[i - 1].size() && whole.endsWith(shown[i]));
        QCOMPARE(shown.back(), whole);
    }

    // A log of many megabytes: the viewer holds only its newest part, and gives the memory
    // back once closed.
    void aLargeLogIsNotLoadedWhole() {
        std::string text;
        text.reserve(16 << 20);
        for (int i = 0; text.size() < (16u << 20); ++i)
            text += "2026-01-01T00:00:00 Change: /home/user/Downloads/some/folder/file" +
                    std::to_string(i) + ".exe\n";
        writeFile(LogFilePath(), text);
        const std::string newestLine = text.substr(text.rfind('\n', text.size() - 2) + 1);
        text = std::string();
        const long before = ResidentBytes();
        long whileOpen = 0;
        QString shownEnd;
        ModalCatcher catcher([&](QWidget* modal) {
            if (auto* view = modal->findChild<QPlainTextEdit*>())
                shownEnd = view->toPlainText().right(200);
            whileOpen = ResidentBytes();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QtOf(Form1->Button7).click();
        const long after = ResidentBytes();
        QVERIFY(shownEnd.endsWith(QString::fromStdString(newestLine)));
        const auto megabytes = [](long bytes) { return QString::number(bytes >> 20) + " MB"; };
        QVERIFY2(whileOpen - before < (24L << 20), qPrintable(megabytes(whileOpen - before)));
        QVERIFY2(after - before < (12L << 20), qPrintable(megabytes(after - before)));
    }

    void readFromLogWithoutALogSaysSo() {
        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        QtOf(Form1->Button7).click();
        QCOMPARE(box.text, QString("There is no log yet."));
    }
};

QTEST_MAIN(FilesTest)
#include "files_test.moc"
