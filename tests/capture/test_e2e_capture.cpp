// Selecting and capturing a region in a real X session: the overlay shows over
// a window with a known look, xdotool drags and confirms, and the PNG must hold
// exactly what the screen showed there without the overlay. Built three times:
// on one screen, on the second of two screens side by side (QM_SCREEN_X), and
// with this process scaled by 2 (QM_SCALE, QT_SCALE_FACTOR): Qt's coordinates
// are then halved while the PNG keeps the device pixels.

#include "capture/capture_to_png.h"
#include "capture/screen_source.h"
#include "pattern_window.h"
#include "x_session.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>

namespace {

// X (device) coordinates throughout; Qt's are these divided by kScale.
constexpr int kScreenX = QM_SCREEN_X; // left edge of the screen under test
constexpr int kScale = QM_SCALE;
const QRect kScreen(kScreenX, 0, 1280, 800);
const QRect kPattern(kScreenX + 100, 80, 900, 560);

template <typename T> bool ready(const std::future<T>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The capture as the simplify job runs it: the selection on the UI thread,
// then the PNG written in the working folder.
std::future<ScreenshotFile> start_capture_job()
{
    auto result = std::make_shared<std::promise<ScreenshotFile>>();
    auto future = result->get_future();
    SelectionScreenSource(system_selection_sources()).select([result](const SelectionOutcome& outcome) {
        try {
            if (!outcome.selection)
                std::rethrow_exception(outcome.error);
            result->set_value(save_selection_png(*outcome.selection));
        } catch (...) {
            result->set_exception(std::current_exception());
        }
    });
    return future;
}

// Mean absolute difference per channel, 0 to 255.
double mean_difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

class TestE2eCapture : public QObject {
    Q_OBJECT

    QProcess pattern_;
    XWindowId pattern_id_ = 0;
    QImage reference_; // the pattern window as the screen shows it, no overlay
    QTemporaryDir workdir_;
    QString previous_dir_;

    // Starts a capture job with the pointer on the screen under test and
    // waits until its overlay covers that screen and has the keyboard focus.
    std::optional<XWindowId> open_overlay(std::future<ScreenshotFile>& job)
    {
        mouse_move(kScreen.center().x(), kScreen.center().y());
        job = start_capture_job();
        const auto overlay = wait_window(QStringLiteral("Quillmere selection"));
        if (!overlay)
            return std::nullopt;
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(window_geometry(*overlay), kScreen, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(active_window(), overlay, 10000);
        }();
        return overlay;
    }

private slots:
    void initTestCase()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_SCALE_FACTOR")); // the page itself is not scaled
        pattern_.setProcessEnvironment(env);
        pattern_.start(QStringLiteral(QM_PATTERN_WINDOW), pattern_window_arguments(kPattern, PatternLook::Blocks));
        QVERIFY(pattern_.waitForStarted());
        const auto id = wait_window(kPatternWindowTitle);
        QVERIFY(id);
        pattern_id_ = *id;
        QTRY_COMPARE_WITH_TIMEOUT(window_geometry(pattern_id_), kPattern, 10000);
        // Painted once the first colour block is there.
        QTRY_VERIFY_WITH_TIMEOUT(grab_window(pattern_id_).pixel(60, 60) == qRgb(255, 0, 0), 10000);
        reference_ = grab_window(pattern_id_).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(reference_.size(), kPattern.size());

        previous_dir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workdir_.path()));
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(previous_dir_);
        pattern_.kill();
        pattern_.waitForFinished();
    }

    void cleanup()
    {
        for (const QString& name : QDir(workdir_.path()).entryList(QDir::Files))
            QFile::remove(workdir_.filePath(name));
    }

    void drag_and_enter_writes_what_the_screen_showed_data()
    {
        // Corners relative to the pattern window, multiples of kScale.
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");

        QTest::newRow("colour blocks and text") << QPoint(10, 10) << QPoint(810, 410);
        QTest::newRow("reversed drag over text") << QPoint(700, 500) << QPoint(40, 150);
        QTest::newRow("smallest accepted, 10 x 10") << QPoint(54, 54) << QPoint(54, 54) + QPoint(10, 10) * kScale;
    }

    void drag_and_enter_writes_what_the_screen_showed()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);

        std::future<ScreenshotFile> job;
        const auto overlay = open_overlay(job);
        QVERIFY(overlay);
        drag(kPattern.topLeft() + from, kPattern.topLeft() + to);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(ready(job), 10000);
        const ScreenshotFile file = job.get();
        QVERIFY(wait_window_gone(*overlay));

        const QRect local(qMin(from.x(), to.x()), qMin(from.y(), to.y()), qAbs(to.x() - from.x()),
                          qAbs(to.y() - from.y()));
        QCOMPARE(file.screen_pos.x(), (kPattern.x() + local.x()) / kScale);
        QCOMPARE(file.screen_pos.y(), (kPattern.y() + local.y()) / kScale);
        QCOMPARE(QDir(workdir_.path()).entryList(QDir::Files), QStringList{file.name});

        // Device pixels: w x h in Qt's coordinates times the scale.
        const QImage png(workdir_.filePath(file.name), "png");
        QCOMPARE(png.size(), local.size());
        const double difference = mean_difference(png, reference_.copy(local));
        QVERIFY2(difference < 0.5, qPrintable(QString::number(difference)));
    }

    void escape_writes_no_file()
    {
        std::future<ScreenshotFile> job;
        const auto overlay = open_overlay(job);
        QVERIFY(overlay);
        drag(kPattern.topLeft() + QPoint(10, 10), kPattern.topLeft() + QPoint(300, 300));
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(ready(job), 10000);
        QVERIFY_THROWS_EXCEPTION(SelectionCancelled, job.get());
        QVERIFY(wait_window_gone(*overlay));
        QVERIFY(QDir(workdir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
};

#if QM_SCREEN_X == 0
QM_E2E_MAIN(TestE2eCapture)
#else
QM_E2E_MAIN(TestE2eCapture, {QStringLiteral("1280x800x24"), QStringLiteral("1280x800x24")}, true)
#endif
#include "test_e2e_capture.moc"
