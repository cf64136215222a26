// Executables that arrive by rename, through the real window: "work" on a folder, then the
// ways programs put files there. Each must be listed at its final path. A watch that goes
// blind says so.

#include "ui/Unit1.h"
#include "toolkit/qt_widgets.h"
#include "tests/ui/modal_catcher.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

using testing_support::TempDir;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

// Sized explicitly: the bytes after the header include a NUL.
const std::string executableBytes("MZP\x00\x02", 5);

bool Listed(const fs::path& path) {
    for (int i = 1; i < Form1->ListBox1.Count(); ++i)
        if (Form1->ListBox1.Line(i) == path.string())
            return true;
    return false;
}

bool WaitListed(const fs::path& path) {
    return QTest::qWaitFor([&] { return Listed(path); }, 10000);
}

/// Writes a probe until the list names it: then the watch is armed.
bool WaitArmed(const fs::path& folder) {
    const fs::path probe = folder / "armed.exe";
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] { writeFile(probe, executableBytes); });
    writer.start(50);
    const bool armed = WaitListed(probe);
    writer.stop();
    fs::remove(probe);
    return armed;
}

void LinkUnnamed(const fs::path& folder, const fs::path& name) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, executableBytes.data(), executableBytes.size()) > 0) {
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
        ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    ::close(fd);
}

} // namespace

class ArrivalsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> data_;
    std::unique_ptr<TempDir> temp_;

  private slots:
    void initTestCase() {
        Application.Initialize();
        Application.SetTitle("Nolvar 1.5");
    }
    void cleanupTestCase() { Application.Shutdown(); }
    void init() {
        data_ = std::make_unique<TempDir>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_->path().string()));
        temp_ = std::make_unique<TempDir>();
        fs::create_directories(temp_->path() / "w" / "sub");
        fs::create_directories(temp_->path() / "out");
        Application.CreateForm(Form1);
        Application.ShowMainForm();
        QVERIFY(QTest::qWaitForWindowActive(&QtOf(*Form1)));
    }
    void cleanup() {
        StopWatch();
        Application.DestroyForms();
        data_.reset();
    }

    void arrival_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("final");
        QTest::newRow("written, then renamed in its folder") << "rename"
                                                             << "setup.exe";
        QTest::newRow("written, then renamed into another folder") << "rename-across"
                                                                   << "sub/tool.exe";
        QTest::newRow("renamed over an existing file") << "over"
                                                       << "app.dll";
        QTest::newRow("moved in from outside") << "move-in"
                                               << "moved.exe";
        QTest::newRow("written unnamed, then linked") << "link"
                                                      << "linked.exe";
        QTest::newRow("renamed after it was listed") << "rename-listed"
                                                     << "second.exe";
    }
    void arrival() {
        QFETCH(QString, how);
        QFETCH(QString, final);
        const fs::path w = temp_->path() / "w";
        const fs::path out = temp_->path() / "out";
        writeFile(w / "app.dll", "plain text");
        QtOf(Form1->Edit1).setText(QString::fromStdString(w.string()));
        Form1->Button1Click(nullptr);
        QVERIFY(WaitArmed(w));

        const fs::path target = w / final.toStdString();
        if (how == "rename") {
            writeFile(w / ".setup.exe.part", executableBytes);
            fs::rename(w / ".setup.exe.part", target);
        } else if (how == "rename-across") {
            writeFile(w / "tool.crdownload", executableBytes);
            fs::rename(w / "tool.crdownload", target);
        } else if (how == "over") {
            writeFile(w / "app.dll.dpkg-new", executableBytes);
            fs::rename(w / "app.dll.dpkg-new", target);
        } else if (how == "move-in") {
            writeFile(out / "moved.exe", executableBytes);
            fs::rename(out / "moved.exe", target);
        } else if (how == "link") {
            LinkUnnamed(w, target);
        } else if (how == "rename-listed") {
            writeFile(w / "first.exe", executableBytes);
            QVERIFY(WaitListed(w / "first.exe"));
            fs::rename(w / "first.exe", target);
        }
        QVERIFY2(WaitListed(target), target.c_str());
        // The file is where its newest line says, so "delete" on that line finds it.
        QVERIFY(fs::exists(target));
    }

    // Unpacked into a staging folder that is then moved into place: every hit listed below
    // the staging folder is listed again under its final path, however the moves fall against
    // the watcher's reads; the old lines stay.
    void aStagingFolderMovedIntoPlaceListsEveryHitUnderItsFinalPath() {
        const fs::path w = temp_->path() / "w";
        QtOf(Form1->Edit1).setText(QString::fromStdString(w.string()));
        Form1->Button1Click(nullptr);
        QVERIFY(WaitArmed(w));
        for (int round = 0; round < 20; ++round) {
            const fs::path stage = w / ("stage" + std::to_string(round));
            const fs::path final = w / ("final" + std::to_string(round));
            std::vector<std::string> names;
            for (const char* folder : {"bin", "lib/x64", "share/tools"}) {
                fs::create_directories(stage / folder);
                for (int i = 0; i < 2; ++i) {
                    const std::string name =
                        std::string(folder) + "/tool" + std::to_string(i) + ".exe";
                    writeFile(stage / name, executableBytes);
                    names.push_back(name);
                }
            }
            fs::rename(stage, final);
            for (const std::string& name : names)
                QVERIFY2(WaitListed(final / name), (final / name).c_str());
        }
    }

    // A watch that goes blind is never silent: the error box names the folder and the reason,
    // and once the folder is back, what was written meanwhile is listed.
    void aWatchedFolderMovedAwayIsSaidAndCaughtUpOnItsReturn() {
        const fs::path w = temp_->path() / "w";
        const fs::path away = temp_->path() / "away";
        QtOf(Form1->Edit1).setText(QString::fromStdString(w.string()));
        Form1->Button1Click(nullptr);
        QVERIFY(WaitArmed(w));

        BoxSnapshot box;
        ModalCatcher catcher([&](QWidget* modal) {
            box = SnapshotOf(modal);
            ClickButton(modal, "OK");
        });
        fs::rename(w, away);
        QTRY_COMPARE_WITH_TIMEOUT(catcher.caught(), 1, 10000);
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QVERIFY2(box.text.contains(QString::fromStdString(w.string())), qPrintable(box.text));
        QVERIFY2(box.text.contains("moved, renamed or deleted"), qPrintable(box.text));

        writeFile(away / "sub" / "meanwhile.exe", executableBytes);
        fs::rename(away, w);
        QVERIFY(WaitListed(w / "sub" / "meanwhile.exe"));
    }
};

QTEST_MAIN(ArrivalsWindowTest)
#include "arrivals_window_test.moc"
