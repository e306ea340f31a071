/*
 * Opens real selection windows over a fixed screen image and with a hand-driven clock, so that the
 * ways a selection can end are checked without waiting for real time-outs. start_selection() turns
 * the outcome callback into a future; a test finds the window by its title, sends it mouse and key
 * events, and polls the future. The polling must go through the QTRY macros, which keep the event
 * loop turning: calling get() too early would block the thread that runs the windows. The clock
 * and the grabber are shared by all test methods, so time moved in one stays moved in the next.
 */
#include "capture/capture_texts.h"
#include "capture/capture_to_png.h"
#include "capture/clock.h"
#include "capture/screen_grabber.h"
#include "capture/screen_source.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <memory>

namespace {

class ManualClock : public Clock {
public:
    double now() const override { return now_; }
    // The load and the store are two separate atomic steps, so only one thread may advance the
    // clock; now() can be read from another meanwhile.
    void advance(double seconds) { now_ = now_ + seconds; }

private:
    // Only differences count: a selection begun at 500 has used up 25 s at 525.
    std::atomic<double> now_{500.0};
};

// A fixed screen image: colour bands, so a crop shows where it came from.
class FixedGrabber : public ScreenGrabber {
public:
    // Asks for the primary screen, so the application object must exist first. The image has the
    // size of the screen geometry, which lets the tests use the same numbers for window positions
    // and image pixels.
    FixedGrabber()
    {
        image = QImage(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
        // Red repeats every 251 columns and green every 241 rows: pixel (300, 200) gets red 300 %
        // 251 = 49 and green 200. A crop taken one pixel off therefore differs from the expected
        // one.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 251, y % 241, 200));
    }
    FrozenScreen grab() override { return FrozenScreen{image, QGuiApplication::primaryScreen()}; }

    QImage image;
};

// Starts a selection as the job does, on the UI thread; the outcome, handed
// back later, is kept in a future for the checks.
std::future<FrozenSelection> start_selection(const SelectionSources& sources)
{
    // The callback runs after this function has returned, so the promise must live on with it. A
    // promise cannot be copied; the shared pointer lets the lambda be copied all the same.
    auto result = std::make_shared<std::promise<FrozenSelection>>();
    auto future = result->get_future();
    // The source object is a temporary that is gone after this statement, while the selection goes
    // on. An outcome without a selection must carry an error, as set_exception() needs a non-null
    // one.
    SelectionScreenSource(sources, 25, 10).select([result](const SelectionOutcome& outcome) {
        if (outcome.selection)
            result->set_value(*outcome.selection);
        else
            result->set_exception(outcome.error);
    });
    return future;
}

// topLevelWidgets() lists hidden windows too, so an empty result means that the selection windows
// are deleted, not merely closed. The order of the list says nothing about which window was opened
// first.
QList<QWidget*> selection_windows()
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String(kSelectionWindowTitle))
            found << w;
    return found;
}

class TestSelectionWindow : public QObject {
    Q_OBJECT

    ManualClock clock_;
    FixedGrabber grabber_;
    // Must stay below clock_ and grabber_: members are initialised in the order of their
    // declaration, and this one is built from both.
    SelectionSources sources_{clock_, grabber_};

    std::future<FrozenSelection> start_job() { return start_selection(sources_); }

    // A wrong count is recorded as a failure but does not stop the caller, which then gets nullptr
    // or whichever window is there. With two windows open, either may be returned.
    QWidget* wait_selection_window(int count = 1)
    {
        // On failure QTRY_COMPARE leaves the enclosing function with a plain return, which does
        // not fit a function returning a pointer; the lambda gives it a void one.
        [&] { QTRY_COMPARE(selection_windows().size(), count); }();
        return selection_windows().isEmpty() ? nullptr : selection_windows().last();
    }

    // A wait of zero only asks for the state, so the event loop is not held up. Ask before get(),
    // which leaves the future without a state to wait on.
    template <typename T> static bool ready(const std::future<T>& f)
    {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Positions are relative to the widget. The stop halfway gives the window a move before the
    // final one, and the drag may run in any direction.
    static void drag_on(QWidget* w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        QTest::mouseMove(w, (from + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }

private slots:
    void cleanup()
    {
        // A failed test may leave its window open: end it, so its job ends too.
        for (QWidget* w : selection_windows())
            w->close();
        // Deletion may need another turn of the event loop. A window still listed here would be
        // counted by wait_selection_window() in the next test.
        QTRY_VERIFY(selection_windows().isEmpty());
    }

    void window_is_set_up_as_a_full_screen_cross_hair_layer()
    {
        auto job = start_job();
        QWidget* w = wait_selection_window();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->isFullScreen());
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w->parentWidget(), nullptr);
        QCOMPARE(w->cursor().shape(), Qt::CrossCursor);
        QCOMPARE(w->geometry(), QGuiApplication::primaryScreen()->geometry());
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(ready(job));
    }

    void shows_the_frozen_screen_darkened_with_a_white_rectangle()
    {
        auto job = start_job();
        QWidget* w = wait_selection_window();
        // The button is not released: the rectangle has to be visible during the drag already.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(w, QPoint(300, 200));

        const QImage shown = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (QPoint p : {QPoint(10, 10), QPoint(200, 150), QPoint(500, 400)}) {
            // Inside and outside the rectangle alike: a black layer at 25 %.
            const QRgb src = grabber_.image.pixel(p);
            const QRgb got = shown.pixel(p);
            // A 25 % black layer leaves three quarters of each channel: at (10, 10) red 10 becomes
            // 7 and blue 200 becomes 150. The margin of 2 takes up rounding.
            QVERIFY2(qAbs(qRed(got) - qRed(src) * 3 / 4) <= 2 && qAbs(qGreen(got) - qGreen(src) * 3 / 4) <= 2
                         && qAbs(qBlue(got) - qBlue(src) * 3 / 4) <= 2,
                     qPrintable(
                         QStringLiteral("at %1,%2: %3 from %4").arg(p.x()).arg(p.y()).arg(got, 0, 16).arg(src, 0, 16)));
        }
        // The middle of each side. The lines lie on the dragged positions themselves, x = 100 and
        // 300, y = 100 and 200.
        for (QPoint p : {QPoint(100, 150), QPoint(300, 150), QPoint(200, 100), QPoint(200, 200)})
            QCOMPARE(shown.pixel(p), qRgb(255, 255, 255));

        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(ready(job));
    }

    void confirmed_rectangle_comes_back_with_its_frozen_screen()
    {
        // Becomes null when the window is deleted, which is how the test sees that the window is
        // gone once the outcome is there.
        QPointer<QWidget> w;
        auto job = start_job();
        w = wait_selection_window();
        // Dragged from the lower right to the upper left, so the corners have to be put in order:
        // x = 100, y = 50, width 300 - 100 = 200, height 200 - 50 = 150.
        drag_on(w, QPoint(300, 200), QPoint(100, 50));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(ready(job));
        QVERIFY(w.isNull());

        const FrozenSelection sel = job.get();
        // x and y of the region count from the corner of the screen, screen_pos from the origin of
        // the desktop; the two differ when the primary screen does not start at (0, 0).
        const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
        QCOMPARE(QList<int>({sel.region.x, sel.region.y, sel.region.w, sel.region.h, sel.region.screen_pos.x(),
                             sel.region.screen_pos.y()}),
                 QList<int>({100, 50, 200, 150, origin.x() + 100, origin.y() + 50}));
        // Compared with the untouched image, so neither the dark layer nor the white lines may get
        // into the result.
        QCOMPARE(crop_selection(sel), grabber_.image.copy(100, 50, 200, 150));
    }

    void refused_enter_keeps_the_window_open()
    {
        auto job = start_job();
        QPointer<QWidget> w = wait_selection_window();
        // 9 wide and 200 high: one short side is enough for a refusal.
        drag_on(w, QPoint(100, 100), QPoint(109, 300));
        QTest::keyClick(w, Qt::Key_Enter);
        // Handles events for a while, so that an outcome sent by mistake would have arrived before
        // the check.
        QTest::qWait(50);
        QVERIFY(!ready(job));
        QVERIFY(w && w->isVisible());

        QTest::mouseMove(w, QPoint(110, 300)); // the button is still up: no drag
        QTest::keyClick(w, Qt::Key_Enter);
        QTest::qWait(50);
        QVERIFY(!ready(job));

        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(w, QPoint(110, 300));
        // The button is still down here, and the width is 110 - 100 = 10, the smallest the test
        // expects to be accepted.
        QTest::keyClick(w, Qt::Key_Enter);
        QTRY_VERIFY(ready(job));
        QCOMPARE(job.get().region.w, 10);
    }

    void ways_out_without_a_rectangle_data()
    {
        QTest::addColumn<QString>("way");
        // Selects the expected exception type: SelectionCancelled for Escape, SelectionTimeout for
        // the rest, including a window closed or deleted from outside, which differs from a real
        // time-out by its message only.
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("message");

        QTest::newRow("Escape, waiting") << "escape" << true << user_text::kCancelled;
        QTest::newRow("Escape, valid rectangle") << "drag+escape" << true << user_text::kCancelled;
        QTest::newRow("time-out") << "clock" << false << user_text::kSelectionTimedOut;
        QTest::newRow("closed from outside") << "close" << false << user_text::kNoSelection;
        QTest::newRow("deleted from outside") << "delete" << false << user_text::kNoSelection;
    }

    void ways_out_without_a_rectangle()
    {
        QFETCH(QString, way);
        QFETCH(bool, cancelled);
        QFETCH(QString, message);

        auto job = start_job();
        QPointer<QWidget> w = wait_selection_window();
        if (way == QLatin1String("escape")) {
            QTest::keyClick(w, Qt::Key_Escape);
        } else if (way == QLatin1String("drag+escape")) {
            QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseMove(w, QPoint(200, 200));
            QTest::keyClick(w, Qt::Key_Escape);
        } else if (way == QLatin1String("clock")) {
            clock_.advance(25);
            QTest::qWait(2 * kSelectionTickMs); // exactly 25 s is not late yet
            QVERIFY(!ready(job));
            // Now 25.01 s have passed and the selection is late; the QTRY below waits for the
            // window to notice.
            clock_.advance(0.01);
        } else if (way == QLatin1String("close")) {
            w->close();
        } else {
            // Skips close() altogether, so the job must also end when the window is simply
            // destroyed.
            delete w.data();
        }
        QTRY_VERIFY(ready(job));
        QVERIFY(w.isNull());
        try {
            job.get();
            QFAIL("a result came back");
        } catch (const SelectionCancelled& e) {
            QVERIFY(cancelled);
            QCOMPARE(e.message(), message);
        } catch (const SelectionTimeout& e) {
            QVERIFY(!cancelled);
            QCOMPARE(e.message(), message);
        }
    }

    void alt_g_does_not_act_while_the_window_has_the_focus()
    {
        QWidget main_window;
        int toggles = 0;
        auto* ghost = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_G), &main_window);
        // Valid for the whole application, so the shortcut could fire with the selection window
        // active too, unless the key is kept from it there.
        ghost->setContext(Qt::ApplicationShortcut);
        connect(ghost, &QShortcut::activated, [&toggles] { ++toggles; });
        main_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main_window));
        QTest::keyClick(&main_window, Qt::Key_G, Qt::AltModifier);
        QCOMPARE(toggles, 1); // the binding itself works

        auto job = start_job();
        QWidget* w = wait_selection_window();
        QTest::keyClick(w, Qt::Key_G, Qt::AltModifier);
        QCOMPARE(toggles, 1);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(ready(job));
    }

    void two_jobs_get_two_independent_windows()
    {
        auto first = start_job();
        QPointer<QWidget> a = wait_selection_window(1);
        auto second = start_job();
        wait_selection_window(2);
        // Since the list has no fixed order, the second window is found as the one that is not a.
        QPointer<QWidget> b =
            selection_windows().first() == a ? selection_windows().last() : selection_windows().first();
        QVERIFY(a != b);

        drag_on(b, QPoint(20, 30), QPoint(60, 90));
        // Ends a while b already holds a rectangle; b must keep both its window and its rectangle,
        // 60 - 20 = 40 by 90 - 30 = 60.
        QTest::keyClick(a, Qt::Key_Escape);
        QTRY_VERIFY(ready(first));
        QVERIFY(!ready(second));
        QVERIFY(b && b->isVisible());
        QTest::keyClick(b, Qt::Key_Return);
        QTRY_VERIFY(ready(second));

        QVERIFY_THROWS_EXCEPTION(SelectionCancelled, first.get());
        const RegionSelection r = second.get().region;
        QCOMPARE(QList<int>({r.x, r.y, r.w, r.h}), QList<int>({20, 30, 40, 60}));
    }

    void grab_failure_comes_back_later_and_shows_nothing()
    {
        struct FailingGrabber : ScreenGrabber {
            FrozenScreen grab() override { throw QuillmereError("Could not capture the screen: test."); }
        } failing;
        auto job = start_selection({clock_, failing});
        // Never from inside select(): its caller is not ready for it yet.
        QVERIFY(!ready(job));
        // No event was handled between the start and the check above; the waiting here lets the
        // failure be delivered.
        QTRY_VERIFY(ready(job));
        QVERIFY(selection_windows().isEmpty());
        QVERIFY_THROWS_EXCEPTION(QuillmereError, job.get());
    }

    void blank_grab_is_refused()
    {
        struct BlankGrabber : ScreenGrabber {
            FrozenScreen grab() override
            {
                // Not a null image: it has a size and pixels, but all of them are black.
                QImage black(400, 300, QImage::Format_RGB32);
                black.fill(Qt::black);
                return FrozenScreen{black, QGuiApplication::primaryScreen()};
            }
        } blank;
        auto job = start_selection({clock_, blank});
        QTRY_VERIFY(ready(job));
        QVERIFY(selection_windows().isEmpty());
        try {
            job.get();
            QFAIL("a result came back");
        } catch (const QuillmereError& e) {
            QCOMPARE(e.message(), user_text::kEmptyGrab);
        }
    }

    void screenshot_file_holds_the_rectangle()
    {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        // The screenshot is written to the current directory, so a temporary one is put in its
        // place.
        QVERIFY(QDir::setCurrent(dir.path()));

        auto job = start_job();
        QWidget* w = wait_selection_window();
        drag_on(w, QPoint(40, 60), QPoint(50, 70));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(ready(job));
        const ScreenshotFile file = save_selection_png(job.get());
        // Goes back before the checks on the file, since a failed one returns at once, and before
        // the temporary directory is removed.
        QDir::setCurrent(before);

        QVERIFY2(QRegularExpression(QStringLiteral("^screenshot_\\d{8}_\\d{6}\\.png$")).match(file.name).hasMatch(),
                 qPrintable(file.name));
        const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
        QCOMPARE(file.screen_pos, origin + QPoint(40, 60));
        const QImage png(dir.filePath(file.name), "png");
        QCOMPARE(png.size(), QSize(10, 10));
        // PNG loses nothing, so the pixels must match exactly; the conversion evens out the format
        // the file was loaded in.
        QCOMPARE(png.convertToFormat(QImage::Format_RGB32), grabber_.image.copy(40, 60, 10, 10));
    }

    // The hint reads on a light screen and on a dark one alike: light letters
    // on a plate darker than either.
    void hint_stands_out_on_light_and_dark_screens_data()
    {
        QTest::addColumn<QColor>("screen");
        QTest::newRow("white page") << QColor(Qt::white);
        QTest::newRow("dark terminal") << QColor(0x1e, 0x1e, 0x1e); // all black would be a failed grab
    }

    void hint_stands_out_on_light_and_dark_screens()
    {
        QFETCH(QColor, screen);
        // Puts the shared image back even if a check returns early. The saved copy keeps its
        // pixels, because fill() detaches the image from it.
        struct Restore {
            QImage& image;
            QImage saved;
            ~Restore() { image = saved; }
        } restore{grabber_.image, grabber_.image};
        grabber_.image.fill(screen);
        auto job = start_job();
        QWidget* w = wait_selection_window();
        QVERIFY(w);
        const QImage shown = w->grab().toImage();
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(ready(job));

        // The hint sits near the top while nothing is drawn.
        int light = 0, dark = 0;
        // A darkened white page has grey 255 * 3 / 4 = 191 and counts as neither light nor dark,
        // so both numbers come from the hint. The dark screen, about 22, counts as dark by itself;
        // there the light letters decide.
        for (int y = 0; y < shown.height() / 4; ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const int grey = qGray(shown.pixel(x, y));
                light += grey > 220;
                dark += grey < 50;
            }
        }
        QVERIFY2(light > 50 && dark > 500, qPrintable(QStringLiteral("%1 light, %2 dark").arg(light).arg(dark)));
    }

};

} // namespace

// Creates the QApplication before the test object, whose grabber needs a screen at construction.
QTEST_MAIN(TestSelectionWindow)
#include "test_selection_window.moc"
