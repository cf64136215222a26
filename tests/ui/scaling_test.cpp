// The window on scaled screens: the bundled face has bitmap sizes only, so wherever the window
// is scaled its text must come from a scalable face and fill its controls as it does at 1:1.
//
// Qt reads the scale once, when the application starts, so each row runs this executable again
// as a child under that scale; the child renders the window and reports what it drew.

#include "ui/Unit1.h"
#include "toolkit/qt_widgets.h"
#include "tests/support/temp_dir.h"

#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

using testing_support::TempDir;

namespace {

constexpr const char* childFlag = "--report-rendering";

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

struct Rendering {
    QString family;
    QString usedFamily;
    double pixelRatio = 0;
    QSize ink;
};

/// Runs the child with extra environment and reads its report.
Rendering RenderIn(const QStringList& environment) {
    TempDir data;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {childFlag});
    Rendering r;
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return r;
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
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
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], childFlag) == 0)
        return ReportRendering();
    QCoreApplication app(argc, argv);
    ScalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scaling_test.moc"
