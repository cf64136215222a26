// The application object on Qt: the error box, message boxes, forms, the loop's end, and calls
// handed over from other threads.

#include "rtl/classes.h"
#include "toolkit/dialogs.h"
#include "toolkit/forms.h"
#include "toolkit/layout_scale.h"
#include "toolkit/qt_widgets.h"
#include "toolkit/stdctrls.h"
#include "tests/ui/modal_catcher.h"
#include "rtl/sysutils.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

class PlainForm : public TForm {};

class FailingForm;
FailingForm* Failing = nullptr;
bool referenceSetDuringLayout = false;

class FailingForm : public TForm {
  protected:
    void CreateLayout() override {
        referenceSetDuringLayout = Failing == this;
        throw Exception("layout broken");
    }
};

PlainForm* MainForm = nullptr;

/// Ends the running loop with a code of its own when a test would otherwise hang.
class Watchdog {
  public:
    static constexpr int code = 2;
    Watchdog() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] { QCoreApplication::exit(code); });
        timer_.start(10000);
    }

  private:
    QTimer timer_;
};

} // namespace

class ToolkitTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        Application.Initialize();
        Application.SetTitle("Nolvar 1.5");
    }
    void cleanupTestCase() { Application.Shutdown(); }
    void cleanup() { Application.DestroyForms(); }

    void errorBoxText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("empty stays empty") << QByteArray("") << QByteArray("");
        QTest::newRow("letter gets a stop") << QByteArray("Disk full") << QByteArray("Disk full.");
        QTest::newRow("digit gets a stop") << QByteArray("code 5") << QByteArray("code 5.");
        QTest::newRow("colon sorts after stop") << QByteArray("see:") << QByteArray("see:.");
        QTest::newRow("stop kept single") << QByteArray("Done.") << QByteArray("Done.");
        QTest::newRow("exclamation sorts before") << QByteArray("Stop!") << QByteArray("Stop!");
        QTest::newRow("closing parenthesis sorts before") << QByteArray("(x)") << QByteArray("(x)");
        QTest::newRow("non-ASCII byte sorts after")
            << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9.");
    }
    void errorBoxText() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(ErrorBoxText(message.toStdString())), shown);
    }

    void layoutScalesByTextHeight_data() {
        QTest::addColumn<int>("pixelsPerInch");
        QTest::addColumn<int>("fontPixels");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        QTest::newRow("96: as designed") << 96 << 11 << 682 << 31;
        // Text height 16 at 120: lengths scale by 16/13, not by the densities' 120/96.
        QTest::newRow("120") << 120 << 14 << 839 << 38;
        QTest::newRow("144") << 144 << 17 << 1049 << 48;
    }
    void layoutScalesByTextHeight() {
        QFETCH(int, pixelsPerInch);
        QFETCH(int, fontPixels);
        QFETCH(int, width);
        QFETCH(int, left);
        const LayoutScale scale(pixelsPerInch);
        QCOMPARE(scale.FontPixels(11), fontPixels);
        QCOMPARE(scale(682), width);
        QCOMPARE(scale(31), left);
    }

    // The window designed at 682x329 with a frame of 8x32: as large as the area holds it.
    void layoutFitsTheWorkArea_data() {
        QTest::addColumn<int>("pixelsPerInch");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<int>("width"); // of the client area
        QTest::newRow("room enough") << 96 << QSize(1280, 999) << 682;
        QTest::newRow("no screen: as asked") << 144 << QSize(0, 0) << 1049;
        QTest::newRow("96 on 640x480") << 96 << QSize(640, 480) << 630;
        QTest::newRow("192 on 1280x999") << 192 << QSize(1280, 999) << 1259;
        QTest::newRow("exactly enough") << 96 << QSize(690, 361) << 682;
        QTest::newRow("one pixel short") << 96 << QSize(689, 361) << 630;
        QTest::newRow("too high, wide enough") << 96 << QSize(1280, 300) << 525;
        QTest::newRow("never below half: does not fit") << 96 << QSize(100, 100) << 367;
    }
    void layoutFitsTheWorkArea() {
        QFETCH(int, pixelsPerInch);
        QFETCH(QSize, area);
        QFETCH(int, width);
        const WorkArea work{0, 0, area.width(), area.height(), 8, 32};
        const LayoutScale scale = LayoutScale::Fitting(pixelsPerInch, 682, 329, work);
        QCOMPARE(scale(682), width);
        if (area.width() > 100)
            QVERIFY(scale(682) + 8 <= area.width() && scale(329) + 32 <= area.height());
    }

    void centredStartKeepsTheStartInReach_data() {
        QTest::addColumn<int>("areaStart");
        QTest::addColumn<int>("areaLength");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("start");
        QTest::newRow("centred") << 0 << 1000 << 600 << 200;
        QTest::newRow("after a panel") << 30 << 1000 << 600 << 230;
        QTest::newRow("as long") << 30 << 600 << 600 << 30;
        QTest::newRow("longer: at the start") << 30 << 600 << 700 << 30;
    }
    void centredStartKeepsTheStartInReach() {
        QFETCH(int, areaStart);
        QFETCH(int, areaLength);
        QFETCH(int, length);
        QFETCH(int, start);
        QCOMPARE(CentredStart(areaStart, areaLength, length), start);
    }

    void errorBoxHasTitleErrorIconAndOkOnly() {
        const BoxSnapshot box = SnapshotOf(CreateErrorBox("Access denied").get());
        QCOMPARE(box.title, QString("Nolvar 1.5"));
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QCOMPARE(box.text, QString("Access denied."));
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(box.defaultButton, QString("OK"));
        QCOMPARE(box.escapeButton, QString("OK"));
    }

    void errorEscapingAHandlerIsShownAndTheProgramGoesOn() {
        Application.CreateForm(MainForm);
        TButton button(MainForm);
        int calls = 0;
        button.OnClick = [&](TObject* sender) {
            QCOMPARE(sender, &button);
            ++calls;
            throw Exception("Cannot do it #" + std::to_string(calls));
        };
        QStringList shown;
        ModalCatcher catcher([&](QWidget* modal) {
            shown << SnapshotOf(modal).text;
            ClickButton(modal, "OK");
        });
        QtOf(button).click();
        button.Click();
        QCOMPARE(shown, (QStringList{"Cannot do it #1.", "Cannot do it #2."}));
    }

    void messageDlg_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("yesNo");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("result");
        const int custom = int(TMsgDlgType::mtCustom), confirm = int(TMsgDlgType::mtConfirmation);
        QTest::newRow("custom, Enter") << custom << false << int(Qt::Key_Return) << "Nolvar 1.5"
                                       << int(QMessageBox::NoIcon) << int(TModalResult::mrOk);
        QTest::newRow("custom, Esc") << custom << false << int(Qt::Key_Escape) << "Nolvar 1.5"
                                     << int(QMessageBox::NoIcon) << int(TModalResult::mrOk);
        QTest::newRow("question, Enter is yes")
            << confirm << true << int(Qt::Key_Return) << "Confirm" << int(QMessageBox::Question)
            << int(TModalResult::mrYes);
        QTest::newRow("question, Esc is no")
            << confirm << true << int(Qt::Key_Escape) << "Confirm" << int(QMessageBox::Question)
            << int(TModalResult::mrNo);
    }
    void messageDlg() {
        QFETCH(int, type);
        QFETCH(bool, yesNo);
        QFETCH(int, key);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QFETCH(int, result);
        BoxSnapshot seen;
        ModalCatcher catcher([&](QWidget* modal) {
            seen = SnapshotOf(modal);
            QTest::keyClick(modal, Qt::Key(key));
        });
        const TModalResult chosen =
            yesNo ? MessageDlg("Text", TMsgDlgType(type), {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0)
                  : MessageDlg("Text", TMsgDlgType(type), {TMsgDlgBtn::mbOK}, 0);
        QCOMPARE(int(chosen), result);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.icon, icon);
        QCOMPARE(seen.text, QString("Text"));
    }

    void failedFormLayoutClearsItsReferenceAndPassesTheError() {
        QVERIFY_THROWS_EXCEPTION(Exception, Application.CreateForm(Failing));
        QVERIFY(referenceSetDuringLayout);
        QCOMPARE(Failing, nullptr);
        QCOMPARE(Application.MainForm(), nullptr);
        // The next form made becomes the main form.
        Application.CreateForm(MainForm);
        QCOMPARE(Application.MainForm(), MainForm);
        QCOMPARE(QtOf(*MainForm).windowIconText(), QString("Nolvar 1.5"));
        Application.DestroyForms();
        QCOMPARE(MainForm, nullptr);
    }

    void restoreActsOnlyOnAMinimizedWindow() {
        Application.CreateForm(MainForm);
        Application.ShowMainForm();
        QVERIFY(QTest::qWaitForWindowActive(&QtOf(*MainForm)));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        Application.Restore(); // not minimized: no activation, nothing at all
        QCOMPARE(QApplication::activeWindow(), &other);
        QVERIFY(!QtOf(*MainForm).isMinimized());

        Application.Minimize();
        QVERIFY(QtOf(*MainForm).isMinimized());
        Application.Restore();
        QVERIFY(!QtOf(*MainForm).isMinimized());
        QVERIFY(QtOf(*MainForm).isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), &QtOf(*MainForm));
    }

    void loopEnds_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Terminate") << false;
        QTest::newRow("closing the main form") << true;
    }
    void loopEnds() {
        QFETCH(bool, byClosing);
        Application.CreateForm(MainForm);
        Application.ShowMainForm();
        QTimer::singleShot(0, [byClosing] {
            if (byClosing)
                QtOf(*MainForm).close();
            else
                Application.Terminate();
        });
        Watchdog watchdog;
        QCOMPARE(QApplication::exec(), 0);
    }

    void threadsCallsRunInsideAModalBox() {
        std::atomic<bool> ran{false};
        std::atomic<bool> ranOnMainThread{false};
        std::thread worker;
        QTimer closer;
        ModalCatcher catcher([&](QWidget* modal) {
            worker = std::thread([&] {
                TThread::Synchronize([&] {
                    ranOnMainThread = std::this_thread::get_id() == MainThreadID();
                    ran = true;
                });
            });
            // Closed only once the call has run from the box's own loop.
            QObject::connect(&closer, &QTimer::timeout, modal, [&, modal] {
                if (ran)
                    ClickButton(modal, "OK");
            });
            closer.start(10);
        });
        QTimer giveUp; // a hang becomes a failure below
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] { ran = true; });
        giveUp.start(10000);
        MessageDlg("waiting", TMsgDlgType::mtCustom, {TMsgDlgBtn::mbOK}, 0);
        closer.stop();
        worker.join();
        QVERIFY(ranOnMainThread);
    }
};

QTEST_MAIN(ToolkitTest)
#include "toolkit_test.moc"
