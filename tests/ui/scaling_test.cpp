// The window on scaled screens: the bundled face has bitmap sizes only, so wherever the window
// is scaled its text must come from a scalable face and fill its controls as it does at 1:1.
//
// Qt reads the scale once, when the application starts, so each row runs this executable again
// as a child under that scale; the child renders the window and reports what it drew, or where
// the window went on a screen of a given size and how a long path's tooltip may wrap there.

#include "ui/Unit1.h"
#include "toolkit/qt_widgets.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QFontInfo>
#include <QHelpEvent>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextBoundaryFinder>

#include <cstdio>
#include <cstring>
#include <fstream>

using testing_support::TempDir;

namespace {

constexpr const char* childFlag = "--report-rendering";
constexpr const char* placeFlag = "--report-place";

/// A path with many hyphens, long enough to need more than one line at 200% on 1280 pixels.
const QString hyphenatedPath = "/srv/share/customer-deliveries/north-east-region/"
                               "2026-12-14-evening-run/incoming-from-partner-sites/"
                               "unpacked-archives-second-pass/setup-helper-x86-64-signed.exe";

/// The box around the dark pixels of image: the ink of the text drawn there.
QRect InkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

/// Opens the window, renders the "System disk" label and prints the face asked for, the face
/// used, the device pixel ratio and the ink's size in device pixels.
int ReportRendering() {
    Application.Initialize();
    Application.SetTitle("Nolvar 1.5");
    Application.CreateForm(Form1);
    Application.ShowMainForm();
    if (!QTest::qWaitForWindowExposed(&QtOf(*Form1)))
        return 1;
    const QPixmap label = QtOf(Form1->Label1).grab();
    const QRect ink = InkBox(label.toImage());
    std::printf("%s\n%s\n%g\n%d %d\n", qPrintable(QtOf(Form1->Label1).font().family()),
                qPrintable(QFontInfo(QtOf(Form1->Label1).font()).family()),
                label.devicePixelRatio(), ink.width(), ink.height());
    Application.Shutdown();
    return 0;
}

/// The places where text may wrap that do not follow a '/', each shown with what precedes it.
QStringList BreaksInsideNames(const QString& text) {
    const auto invisible = [](QChar c) { return c == QChar(0x2060) || c == QChar(0x200B); };
    QStringList breaks;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype at = lines.toNextBoundary(); at > 0 && at < text.size();
         at = lines.toNextBoundary()) {
        qsizetype before = at - 1;
        while (before > 0 && invisible(text.at(before)))
            --before;
        if (text.at(before) != u'/')
            breaks << text.mid(before - 10, 11);
    }
    return breaks;
}

/// Opens the window, shows the tooltip of a long hyphenated line and prints the screen's
/// work area, the window's frame, its client size, the tooltip's text with the invisible marks
/// taken out, whether it needs more than one line, and the places where it may wrap inside a name.
int ReportPlace() {
    Application.Initialize();
    Application.SetTitle("Nolvar 1.5");
    Application.CreateForm(Form1);
    Application.ShowMainForm();
    if (!QTest::qWaitForWindowExposed(&QtOf(*Form1)))
        return 1;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = QtOf(*Form1).frameGeometry();

    Form1->ListBox1.Add(hyphenatedPath.toStdString());
    QListWidget& list = QtOf(Form1->ListBox1);
    const QPoint at = list.visualItemRect(list.item(1)).topLeft() + QPoint(5, 5);
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &help);
    const QLabel* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            tip = qobject_cast<QLabel*>(top);
    if (!tip)
        return 2;
    QString plain = tip->text();
    plain.remove(QChar(0x2060)).remove(QChar(0x200B));
    const bool wraps = tip->height() > 2 * tip->fontMetrics().lineSpacing();
    const QSize client = QtOf(*Form1).size();
    std::printf("%d %d %d %d\n%d %d %d %d\n%d %d\n%s\n%d\n%s\n", area.x(), area.y(), area.width(),
                area.height(), frame.x(), frame.y(), frame.width(), frame.height(), client.width(),
                client.height(), qPrintable(plain), wraps ? 1 : 0,
                qPrintable(BreaksInsideNames(tip->text()).join('|')));
    Application.Shutdown();
    return 0;
}

/// The setting that gives the offscreen platform one screen of size device pixels, described
/// in a file in folder.
QString ScreenSetting(const TempDir& folder, QSize size) {
    const std::string path = folder / "screens.json";
    std::ofstream(path) << "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
                        << "\"width\": " << size.width() << ", \"height\": " << size.height()
                        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    return "QT_QPA_PLATFORM=offscreen:configfile=" + QString::fromStdString(path);
}

/// Runs the child with flag and extra environment; its output's lines, none when it failed.
QStringList RunChild(const char* flag, const QStringList& environment) {
    TempDir data;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {flag});
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
}

QRect RectOf(const QString& line) {
    const QStringList n = line.split(' ');
    return n.size() == 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
}

struct Rendering {
    QString family;
    QString usedFamily;
    double pixelRatio = 0;
    QSize ink;
};

/// Runs the child with extra environment on a large screen and reads its report.
Rendering RenderIn(QStringList environment) {
    // Large enough for the window at 200%: on a smaller screen it is made smaller to fit.
    TempDir config;
    environment.prepend(ScreenSetting(config, QSize(3840, 2160)));
    Rendering r;
    const QStringList lines = RunChild(childFlag, environment);
    if (lines.size() < 4)
        return r;
    r.family = lines[0];
    r.usedFamily = lines[1];
    r.pixelRatio = lines[2].toDouble();
    r.ink = QSize(lines[3].section(' ', 0, 0).toInt(), lines[3].section(' ', 1, 1).toInt());
    return r;
}

} // namespace

class ScalingTest : public QObject {
    Q_OBJECT

    Rendering unscaled_;

  private slots:
    void initTestCase() {
        unscaled_ = RenderIn({});
        QVERIFY(!unscaled_.ink.isEmpty());
        QCOMPARE(unscaled_.pixelRatio, 1.0);
    }

    void theExactFaceAtOneToOne() {
        // Unscaled, the window keeps its own face (the scalable one stands in only when the
        // bundled face is missing from the machine).
        QCOMPARE(unscaled_.usedFamily, unscaled_.family);
        QCOMPARE(RenderIn({"QT_SCALE_FACTOR=1"}).family, unscaled_.family);
    }

    void scaledTextUsesTheScalableFaceAndFillsItsControls_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<double>("scale");
        QTest::newRow("150%") << QStringList{"QT_SCALE_FACTOR=1.5"} << 1.5;
        QTest::newRow("200%") << QStringList{"QT_SCALE_FACTOR=2"} << 2.0;
        QTest::newRow("144 dpi fonts") << QStringList{"QT_FONT_DPI=144"} << 1.5;
    }
    void scaledTextUsesTheScalableFaceAndFillsItsControls() {
        QFETCH(QStringList, environment);
        QFETCH(double, scale);
        const Rendering r = RenderIn(environment);
        QCOMPARE(r.family, QString(ScalableFormFamily));
        QCOMPARE(r.usedFamily, QString(ScalableFormFamily));
        // Small, spaced-out bitmap letters would fall well short of the scaled size.
        const auto near = [scale](int scaled, int unscaled) {
            return scaled >= 0.8 * scale * unscaled && scaled <= 1.25 * scale * unscaled;
        };
        const QString sizes = QString("%1x%2 against %3x%4 unscaled")
                                  .arg(r.ink.width())
                                  .arg(r.ink.height())
                                  .arg(unscaled_.ink.width())
                                  .arg(unscaled_.ink.height());
        QVERIFY2(near(r.ink.width(), unscaled_.ink.width()), qPrintable(sizes));
        QVERIFY2(near(r.ink.height(), unscaled_.ink.height()), qPrintable(sizes));
    }

    // The screen of the offscreen platform, in device pixels; Qt scales it as a real one.
    void theWindowFitsTheScreenWithItsFrame_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("asDesigned");
        QTest::newRow("200% on 1280x1024") << 2.0 << QSize(1280, 1024) << false;
        QTest::newRow("150% on 1024x768") << 1.5 << QSize(1024, 768) << false;
        QTest::newRow("100% on 640x480") << 1.0 << QSize(640, 480) << false;
        QTest::newRow("100% on 1280x1024") << 1.0 << QSize(1280, 1024) << true;
        QTest::newRow("150% on 1920x1080") << 1.5 << QSize(1920, 1080) << true;
    }
    void theWindowFitsTheScreenWithItsFrame() {
        QFETCH(double, scale);
        QFETCH(QSize, screen);
        QFETCH(bool, asDesigned);
        TempDir config;
        const QStringList lines =
            RunChild(placeFlag,
                     {ScreenSetting(config, screen), "QT_SCALE_FACTOR=" + QString::number(scale)});
        QVERIFY(lines.size() >= 6);
        const QRect area = RectOf(lines[0]), frame = RectOf(lines[1]);
        const QSize client(lines[2].section(' ', 0, 0).toInt(),
                           lines[2].section(' ', 1, 1).toInt());
        QCOMPARE(area.size(),
                 QSize(qRound(screen.width() / scale), qRound(screen.height() / scale)));
        QVERIFY2(area.contains(frame), qPrintable(lines[1] + " outside " + lines[0]));
        QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 2);
        if (asDesigned) {
            QCOMPARE(client, QSize(682, 329));
        } else {
            // Made smaller only as far as needed, not to a fraction of the screen.
            QVERIFY2(frame.width() > 0.9 * area.width(), qPrintable(lines[1]));
        }

        // A tooltip too wide for the screen wraps; never after a hyphen, which would read as a
        // hyphenated word ("customer-" / "deliveries").
        QCOMPARE(lines[3], hyphenatedPath);
        if (scale == 2.0)
            QCOMPARE(lines[4], "1");
        QCOMPARE(lines[5], QString());
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], childFlag) == 0)
        return ReportRendering();
    if (argc == 2 && std::strcmp(argv[1], placeFlag) == 0)
        return ReportPlace();
    QCoreApplication app(argc, argv);
    ScalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scaling_test.moc"
