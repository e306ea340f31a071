// Living with the program on a desktop: the command line, one instance per
// display, keyboard use, the result overlay on screen, the selection hint and
// the open action's failure, in a real X session.

#include "app/app_texts.h"
#include "pattern_window.h"
#include "road.h"
#include "tests/support/gemini_mock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kFlash = QStringLiteral("gemini-flash-latest");
// Expected overlay positions are worked out from these bounds, so they have to equal the size of
// the session's screen. The regions below are laid out for it too: 1070 + 200 leaves 10 pixels to
// the right edge, 690 + 100 leaves 10 to the bottom.
const QRect kScreen(0, 0, 1280, 800);

// Asks the window manager's own record of the window state. It changes some time after a request
// to minimize or raise, so callers poll it with QTRY_VERIFY.
bool hidden(XWindowId id)
{
    return net_wm_state(id).contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
}

// Pixels much darker than the dimmed white desktop (about 191) in `area`.
int dark_pixels(const QImage& image, const QRect& area)
{
    // QRect's bottom() and right() are the last row and column inside it (top + height - 1), hence
    // the <= in both loops. `area` must lie within the image, because QImage::pixel() gives no
    // valid colour outside it.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(image.pixel(x, y)) < 120;
    return count;
}

} // namespace

class TestE2eDesktop : public QObject {
    Q_OBJECT

    Road road_;
    // One run-time folder for every start, as one user's session has.
    QTemporaryDir runtime_;

    // Changes only the environment the program will start with, so it must run before the start. A
    // test that wants something out again, such as the key or DISPLAY, removes it after this call.
    void prepare(AppProcess& app)
    {
        app.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        road_.hand_to(app, QStringLiteral("e2e-key"));
    }

    // `quillmere --select` with nothing running, a rectangle over `region`, Enter.
    bool select_at_start(AppProcess& app, const QRect& region)
    {
        // Callers put their own variables into app.env before calling this function; they survive
        // unless prepare() sets the same name.
        prepare(app);
        if (!app.start_with({QStringLiteral("--select")}))
            return false;
        const auto selection = wait_window(kSelectionTitle, 15000, app.pid());
        if (!selection)
            return false;
        // The drag ends at corner + size, not at bottomRight(), which lies one pixel short in each
        // direction. For QRect(1070, 690, 200, 100) it runs to (1270, 790), and the capture comes
        // out at the region's full size.
        drag(region.topLeft(), region.topLeft() + QPoint(region.width(), region.height()));
        key(QStringLiteral("Return"));
        // True says only that the selection overlay has closed. The capture and the answer follow
        // later, so callers go on to wait for a status line or the result window.
        return wait_window_gone(*selection);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime_.isValid());
        // White all over gives the pixel counts a known ground: whatever is dark in a grab or a
        // PNG was drawn by the program.
        QVERIFY2(road_.set_up(PatternLook::White), qPrintable(road_.error()));
    }

    void init()
    {
        QVERIFY2(road_.open_stand_in(), qPrintable(road_.error()));
        road_.mock().set_answer(kFlash, text_answer("A short explanation."));
    }

    void cleanup() { road_.close_stand_in(); }

    void command_line_ends_without_a_window_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        // `out` and `err` are the beginnings of the expected output. An empty one demands that the
        // stream stays empty: --bogus must print nothing on standard output, --help nothing on
        // standard error.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: quillmere [options]" << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "Quillmere " << QString();
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QString()
                                        << "quillmere: Unknown option 'bogus'.";
    }

    void command_line_ends_without_a_window()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // With the session's display, and with none at all: a window could not open there.
        for (bool display : {true, false}) {
            AppProcess app;
            prepare(app);
            if (!display) {
                // Both are removed after prepare(), so neither a display nor a named Qt platform
                // is left for the program to open a window on.
                app.env.remove(QStringLiteral("DISPLAY"));
                app.env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            }
            QVERIFY(app.start_with(args));
            QVERIFY(app.wait_exit());
            QCOMPARE(app.exit_code(), exit_code);
            QVERIFY2(out.isEmpty() ? app.std_out().isEmpty() : app.std_out().startsWith(out.toUtf8()),
                     app.std_out().constData());
            QVERIFY2(err.isEmpty() ? app.std_err().isEmpty() : app.std_err().startsWith(err.toUtf8()),
                     app.std_err().constData());
            QVERIFY(find_windows(kMainTitle).isEmpty());
        }
    }

    void second_start_raises_the_running_window()
    {
        AppProcess first;
        prepare(first);
        QVERIFY(first.start());
        const auto window = first.wait_main_window();
        QVERIFY(window);
        x_tool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(*window)});
        // Without this wait the later check for "not hidden" could pass before the window was ever
        // minimized, and would prove nothing about the second start.
        QTRY_VERIFY(hidden(*window));

        AppProcess second;
        prepare(second);
        QVERIFY(second.start());
        QVERIFY(second.wait_exit());
        QCOMPARE(second.exit_code(), 0);
        QTRY_VERIFY(!hidden(*window));
        QTRY_COMPARE(active_window(), window);
        // Comparing the whole list with the first window's id shows both that it is the same
        // window and that no second one was opened.
        QCOMPARE(find_windows(kMainTitle), QList<XWindowId>{*window});
        QVERIFY(first.running());
    }

    void select_reaches_the_running_instance()
    {
        AppProcess first;
        prepare(first);
        QVERIFY(first.start());
        QVERIFY(first.wait_main_window());

        AppProcess second;
        prepare(second);
        QVERIFY(second.start_with({QStringLiteral("--select")}));
        QVERIFY(second.wait_exit());
        QCOMPARE(second.exit_code(), 0);
        // The second process has already ended with code 0, so the overlay is looked for under the
        // first one's process id.
        const auto selection = wait_window(kSelectionTitle, 15000, first.pid());
        QVERIFY(selection);
        QCOMPARE(find_windows(kMainTitle).size(), 1);

        key(QStringLiteral("Escape"));
        QVERIFY(wait_window_gone(*selection));
        QVERIFY(dismiss_box(first)); // the cancelled selection's report
    }

    void overlay_lies_on_screen_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QString>("scale");

        QTest::newRow("top-left") << QRect(10, 10, 200, 100) << "1";
        QTest::newRow("top-right") << QRect(1070, 10, 200, 100) << "1";
        QTest::newRow("bottom-left") << QRect(10, 690, 200, 100) << "1";
        QTest::newRow("bottom-right") << QRect(1070, 690, 200, 100) << "1";
        QTest::newRow("bottom-right, scale 2") << QRect(1070, 690, 200, 100) << "2";
    }

    void overlay_lies_on_screen()
    {
        QFETCH(QRect, region);
        QFETCH(QString, scale);
        AppProcess app;
        app.env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        QVERIFY(select_at_start(app, region));
        const auto overlay = wait_window(kResultTitle, 15000, app.pid());
        QVERIFY(overlay);
        // Polled, since the window may still be moved after it first appears. The geometry is read
        // once more below, and all the placement checks use that one reading.
        QTRY_VERIFY2(kScreen.contains(window_geometry(*overlay)),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(window_geometry(*overlay).x())
                                    .arg(window_geometry(*overlay).y())
                                    .arg(window_geometry(*overlay).width())
                                    .arg(window_geometry(*overlay).height())));
        const QRect placed = window_geometry(*overlay);
        // The offset is 20 pixels in the program's scaled units, thus 40 on the screen at scale 2.
        // For the bottom-right region the wanted corner is (1090, 710) at scale 1 and (1110, 730)
        // at scale 2.
        const QPoint wanted = region.topLeft() + QPoint(20, 20) * scale.toInt();
        // At the corner + 20 where that fits; else against the screen edge.
        QCOMPARE(placed.x() == wanted.x(), wanted.x() + placed.width() <= kScreen.width());
        // Two truth values are compared: the overlay stands at the wanted place exactly when it
        // fits there. With wanted.y() at 30, it must stay there up to a height of 770 and must be
        // moved when taller.
        QCOMPARE(placed.y() == wanted.y(), wanted.y() + placed.height() <= kScreen.height());
        if (placed.x() != wanted.x())
            QCOMPARE(placed.right(), kScreen.right());
        // Both sides count the last row inside the rectangle, 799 for this screen, so equality
        // means the overlay touches the edge with no gap.
        if (placed.y() != wanted.y())
            QCOMPARE(placed.bottom(), kScreen.bottom());

        // Escape closes it once it has the focus.
        activate_window(*overlay);
        QTRY_COMPARE(active_window(), overlay);
        key(QStringLiteral("Escape"));
        QVERIFY(wait_window_gone(*overlay));
        QVERIFY(app.running());
    }

    void escape_closes_a_settings_window()
    {
        AppProcess app;
        prepare(app);
        // prepare() has handed over a key; taking it out lets the program start with none in its
        // environment.
        app.env.remove(QStringLiteral("GEMINI_API_KEY"));
        QVERIFY(app.start());
        const auto settings = open_settings(app);
        QVERIFY(settings);
        const auto field = key_field_centre(*settings);
        QVERIFY(field);
        // xdotool types into whatever has the keyboard focus, so the click must reach the field
        // first.
        click_at(field->x(), field->y());
        x_tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("typed-not-saved")});
        key(QStringLiteral("Escape"));
        QVERIFY(wait_window_gone(*settings));
        // Discarded: nothing written, no box.
        QVERIFY(!QFile::exists(app.file_path(QStringLiteral(".env"))));
        QVERIFY(app.dialogs().isEmpty());
        QVERIFY(app.running());
    }

    void hint_shows_on_the_frozen_screen_but_not_in_the_png()
    {
        AppProcess app;
        prepare(app);
        QVERIFY(app.start());
        const auto window = app.wait_main_window();
        QVERIFY(window);
        // The main window on the left, clear of the screen's top and bottom bands.
        x_tool(QStringLiteral("xdotool"),
               {QStringLiteral("windowmove"), QString::number(*window), QStringLiteral("0"), QStringLiteral("130")});
        // At y = 130 the main window starts below the top band, which ends at row 109, and it
        // stays clear of the bottom band if it is at most 560 high. The region covers rows 5 to
        // 134 and columns 760 to 1159, so it overlaps the right part of the top band, where the
        // hint is first shown.
        const QRect top_band(240, 0, 800, 110);
        const QRect bottom_band(240, 690, 800, 110);
        const QRect region(760, 5, 400, 130);
        // The window manager carries out the move in its own time. Capturing earlier could put the
        // main window's dark pixels into a band or into the PNG.
        QTRY_VERIFY(!window_geometry(*window).intersects(top_band) && !window_geometry(*window).intersects(bottom_band)
                    && !window_geometry(*window).intersects(region));

        // The pointer is parked outside both bands and the region before the screen is frozen.
        mouse_move(1000, 400);
        AppProcess second;
        prepare(second);
        QVERIFY(second.start_with({QStringLiteral("--select")}));
        const auto selection = wait_window(kSelectionTitle, 15000, app.pid());
        QVERIFY(selection);
        // The hint: dark at the top of the dimmed white screen, nothing at the bottom.
        QTRY_VERIFY(dark_pixels(grab_window(*selection), top_band) > 500);
        QCOMPARE(dark_pixels(grab_window(*selection), bottom_band), 0);

        // A rectangle over the hint's place sends it to the bottom.
        drag(region.topLeft(), region.topLeft() + QPoint(region.width(), region.height()));
        QTRY_VERIFY(dark_pixels(grab_window(*selection), bottom_band) > 500);
        // Optional picture of the overlay, taken while it is still open. The result of save() is
        // not checked, so a folder that cannot be written does not fail the test.
        if (qEnvironmentVariableIsSet("QM_SHOT_DIR"))
            grab_window(*selection).save(qEnvironmentVariable("QM_SHOT_DIR") + "/selection-hint.png");
        // Four pixels are left off on every side, so that what is drawn along the rectangle's edge
        // does not count; 392 x 122 pixels remain to be checked.
        QCOMPARE(dark_pixels(grab_window(*selection), region.adjusted(4, 4, -4, -4)), 0);
        key(QStringLiteral("Return"));
        QVERIFY(wait_window_gone(*selection));

        // The PNG holds the white desktop only.
        QVERIFY(!wait_saved_png(app).isEmpty());
        const QImage png(app.file_path(saved_png(app)));
        QCOMPARE(png.size(), region.size());
        QCOMPARE(dark_pixels(png, png.rect()), 0);
        // The count of dark pixels would also accept the dimmed desktop at about 191. Demanding
        // full 255 here shows that the capture is free of the overlay's dimming.
        QCOMPARE(png.pixel(png.width() / 2, png.height() / 2), qRgb(255, 255, 255));
    }

    // Where captures go: a terminal start keeps its folder, a start in the
    // home folder (as from the menu) uses <Pictures>/Quillmere, and "Save in"
    // wins over both.
    void save_folder_data()
    {
        QTest::addColumn<bool>("home_is_workdir");
        QTest::addColumn<QString>("setting"); // "env:" or "file:" and a folder under the work folder
        QTest::addColumn<QString>("expected"); // under the work folder
        // An empty `expected` stands for the work folder itself, an empty `setting` for no "Save
        // in" at all.
        QTest::newRow("terminal start") << false << QString() << QString();
        QTest::newRow("start from the menu") << true << QString() << QStringLiteral("Pictures/Quillmere");
        QTest::newRow("Save in, inherited")
            << true << QStringLiteral("env:chosen/here") << QStringLiteral("chosen/here");
        QTest::newRow("Save in, per-user settings")
            << false << QStringLiteral("file:chosen/there") << QStringLiteral("chosen/there");
    }
    void save_folder()
    {
        QFETCH(bool, home_is_workdir);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        AppProcess app;
        if (home_is_workdir)
            app.env.insert(QStringLiteral("HOME"), app.workdir.path());
        // Takes what follows the first colon: "env:chosen/here" gives chosen/here under the work
        // folder. With an empty setting the value goes unused, as neither prefix matches.
        const QString chosen = app.file_path(setting.section(QLatin1Char(':'), 1));
        if (setting.startsWith(QLatin1String("env:")))
            app.env.insert(QStringLiteral("QUILLMERE_SAVE_DIR"), chosen);
        if (setting.startsWith(QLatin1String("file:"))) {
            // QFile::open() creates a file but not its folders, so the path has to be made first.
            QVERIFY(QDir().mkpath(QFileInfo(app.settings_file()).path()));
            QFile file(app.settings_file());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // `file` goes out of scope with this block, which closes it and writes the line out
            // before the program starts.
            file.write("QUILLMERE_SAVE_DIR=" + QFile::encodeName(chosen) + "\n");
        }

        QVERIFY(select_at_start(app, QRect(700, 300, 300, 200)));
        QVERIFY(!wait_saved_png(app).isEmpty());
        const QString png = saved_png(app);
        const QString folder = expected.isEmpty() ? app.workdir.path() : app.file_path(expected);
        // The status gives a bare name when the capture lies in the work folder and a full path
        // otherwise, so only the bare name is joined to the folder here.
        const QString path = expected.isEmpty() ? app.file_path(png) : png;
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
        QVERIFY(QFileInfo(path).isFile());
        // The status line names the folder of the summary.
        QVERIFY2(app.wait_status(user_text::explanation_saved(path.chopped(4) + ".txt", kFlash)),
                 qPrintable(app.statuses().join(QLatin1Char('|'))));
        QVERIFY(QFileInfo(path.chopped(4) + ".txt").isFile());
    }

    // The text editor started by "Open Last Summary" inherits no key (neither
    // the inherited one nor one of the folder's .env) and no foreign line of
    // that .env.
    void opened_summary_gets_no_key()
    {
        AppProcess app;
        QTemporaryDir bin;
        const QString recorded = bin.filePath(QStringLiteral("opener.env"));
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n/usr/bin/env > '" + QFile::encodeName(recorded) + ".part' && /bin/mv '"
                     + QFile::encodeName(recorded) + ".part' '" + QFile::encodeName(recorded) + "'\n");
        // Closed before it is run: the script must be on disk in full, and Linux refuses to
        // execute a file that is still open for writing.
        opener.close();
        QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The script's folder comes first, so its xdg-open is found before an installed one, while
        // the rest of PATH stays usable.
        app.env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + app.env.value(QStringLiteral("PATH")));
        // These variables name the desktop in use; without them the choice of opener does not
        // depend on where the tests run.
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
            app.env.remove(QString::fromLatin1(desktop));
        QFile dotenv(app.file_path(QStringLiteral(".env")));
        QVERIFY(dotenv.open(QIODevice::WriteOnly));
        dotenv.write("GEMINI_API_KEY=folder-key\nQM_FOREIGN_SETTING=1\nLD_LIBRARY_PATH=/nowhere\n");
        dotenv.close();

        QVERIFY(select_at_start(app, QRect(700, 300, 300, 200)));
        QVERIFY(!wait_saved_png(app).isEmpty());
        QVERIFY(app.wait_status(user_text::explanation_saved(app.file_path(saved_png(app).chopped(4) + ".txt"), kFlash)));
        QVERIFY(press_button(app, OpenLastButton));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recorded), 15000);

        const QByteArray environment = read_file(recorded);
        // Proves that the record is a real environment. An empty one would pass all the checks for
        // absence below. DISPLAY may be the first line or follow a line break.
        QVERIFY2(environment.contains("\nDISPLAY=") || environment.startsWith("DISPLAY="), environment.constData());
        // LD_LIBRARY_PATH is looked for with its value from the .env, since the session may
        // rightly have one of its own.
        for (const char* name : {"GEMINI_API_KEY=", "QM_FOREIGN_SETTING=", "LD_LIBRARY_PATH=/nowhere"})
            QVERIFY2(!environment.contains(name), name);
        // The key values are searched for as well, which also catches a key passed on under
        // another variable name.
        QVERIFY(!environment.contains("e2e-key"));
        QVERIFY(!environment.contains("folder-key"));
        QVERIFY(app.dialogs().isEmpty());
    }

    void open_action_failure_names_the_file()
    {
        AppProcess app;
        // No desktop launcher can be found on an empty PATH.
        QTemporaryDir empty;
        // Set for the program alone; the test's own tools still run with the PATH of the test
        // process.
        app.env.insert(QStringLiteral("PATH"), empty.path());
        QVERIFY(select_at_start(app, QRect(700, 300, 300, 200)));
        QVERIFY(!wait_saved_png(app).isEmpty());
        QVERIFY(app.wait_status(user_text::explanation_saved(app.file_path(saved_png(app).chopped(4) + ".txt"), kFlash)));
        const auto overlay = wait_window(kResultTitle, 15000, app.pid());
        QVERIFY(overlay);

        QVERIFY(press_button(app, OpenLastButton));
        QVERIFY(dismiss_box(app));
        const QString txt = QDir(app.workdir.path()).filePath(saved_png(app).chopped(4) + ".txt");
        // The text of the box is still on record after it was dismissed, and exactly one is
        // expected: a failed opening must not be reported twice.
        QTRY_COMPARE(app.dialogs().size(), 1);
        QVERIFY2(app.dialogs().first().contains(txt), qPrintable(app.dialogs().first()));
        QVERIFY(app.running());
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a source file,
// not in a header.
QM_E2E_MAIN(TestE2eDesktop)
#include "test_e2e_desktop.moc"
