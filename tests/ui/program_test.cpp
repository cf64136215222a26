// The program as a process: its exit code after "exit" or closing the window while a watch
// runs, its start without a display, and the scripted watch that lets a script without a mouse
// see hits reach the log.
//
// The exit cases run this test executable again as a child that runs the program's own start-up
// and drives its window; the display cases run the real program.

#include "ui/Unit1.h"
#include "toolkit/qt_widgets.h"
#include "app/run_program.h"
#include "app/scripted_watch.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using testing_support::TempDir;
using testing_support::writeFile;

/// A failure of the program's start-up, by a name of its own.
class EStartFailure : public Exception {
  public:
    using Exception::Exception;
};

namespace {

constexpr const char* childFlag = "--as-program";
constexpr const char* failingFlag = "--failing-at-start";

/// The program's own start-up, then "work" on folder; once a hit shows the watch is running,
/// the window is ended by way (exit button or close) and the program's exit code returned.
int RunAsProgram(const std::string& way, const std::string& folder) {
    std::unique_ptr<QTimer> writer;
    return RunProgram([&] {
        // Once the loop runs and the window is up, as a user's first click would come.
        QTimer::singleShot(0, [&] {
            writer = std::make_unique<QTimer>();
            QtOf(Form1->Edit1).setText(QString::fromStdString(folder));
            QtOf(Form1->Button1).click();
            QObject::connect(writer.get(), &QTimer::timeout, [&] {
                if (Form1->ListBox1.Count() < 2) {
                    writeFile(folder + "/hit.exe", "MZP");
                    return;
                }
                writer->stop();
                if (way == "exit")
                    QtOf(Form1->Button3).click();
                else
                    QtOf(*Form1).close();
                // Keeps writing while the program ends: nothing may be listed or crash now.
                writeFile(folder + "/late.exe", "MZP");
            });
            writer->start(50);
        });
    });
}

/// The program's own start-up, failing just before the message loop would start: what the
/// last-resort box shows, and whether the window is up behind it, goes to standard output, then
/// the box is closed as a user would.
int RunFailingProgram() {
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        closer.stop();
        std::printf("%s\n%s\nwindow shown: %s\n", qPrintable(box->windowTitle()),
                    qPrintable(box->text()), QtOf(*Form1).isVisible() ? "yes" : "no");
        std::fflush(stdout);
        box->button(QMessageBox::Ok)->click();
    });
    return RunProgram([&] {
        closer.start(10);
        throw EStartFailure("The main window could not be made");
    });
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void endsWithCodeZeroWhileWatching_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("exit button") << "exit";
        QTest::newRow("closing the window") << "close";
    }
    void endsWithCodeZeroWhileWatching() {
        QFETCH(QString, way);
        TempDir folder, data;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {childFlag, way, QString::fromStdString(folder.path().string())});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    }

    // Every hit reaches the log, not only the first: a later file must follow the first one in.
    void scriptedWatchWritesEachHitToTheLog() {
        TempDir folder, data;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
        env.insert(ScriptedWatchVariable, QString::fromStdString(folder.path().string()));
        program.setProcessEnvironment(env);
        program.start(NOLVAR_EXECUTABLE, QStringList{});
        QVERIFY(program.waitForStarted());
        const std::filesystem::path log = data.path() / "Nolvar/log.txt";
        for (const char* name : {"first.exe", "second.exe"}) {
            const std::string path = (folder.path() / name).string();
            // Written again and again: the watch may not be armed yet when the first write comes.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             writeFile(path, "MZP");
                             return FileText(log).find(" Change: " + path + "\n") !=
                                    std::string::npos;
                         },
                         20000),
                     FileText(log).c_str());
        }
        program.kill();
        program.waitForFinished();
    }

    // An error that escapes the program body is shown before the program ends, named by its
    // class and the place that raised it; the window never shows and the exit code is 1.
    void errorEscapingTheProgramBodyIsShownInTheLastResortBox() {
        TempDir data;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {failingFlag});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        const QString module = QRegularExpression::escape(
            QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const QString text = "Exception EStartFailure in module " + module +
                             " at [0-9A-F]{8,}\\.\n\nThe main window could not be made\\.";
        const QString shown = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(QRegularExpression("^Application Error\n" + text + "\nwindow shown: no\n$")
                     .match(shown)
                     .hasMatch(),
                 qPrintable(shown));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(
            QRegularExpression("(^|\n)Application Error: " + text + "\n").match(err).hasMatch(),
            qPrintable(err));
    }

    void startingWithoutADisplayFailsWithCodeOne_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("message");
        QTest::newRow("no display named") << ""
                                          << "neither DISPLAY nor WAYLAND_DISPLAY is set";
        QTest::newRow("display unreachable") << ":4711"
                                             << "cannot open a display";
    }
    void startingWithoutADisplayFailsWithCodeOne() {
        QFETCH(QString, display);
        QFETCH(QString, message);
        TempDir data;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
        program.setProcessEnvironment(env);
        program.start(NOLVAR_EXECUTABLE, QStringList{});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.contains(message, Qt::CaseInsensitive), qPrintable(err));
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0)
        return RunAsProgram(argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], failingFlag) == 0)
        return RunFailingProgram();
    QCoreApplication app(argc, argv);
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "program_test.moc"
