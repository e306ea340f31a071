/*
 * Drives the program as a user would, with clicks and keys on its X windows, while a local mock
 * answers in place of Gemini. Road holds what a run needs: certificates, an optional pattern
 * window and the mock. set_up() comes first because the mock is built from the certificates, and
 * open_stand_in() before hand_to() or start(), which read the mock's address. The free functions
 * find windows and buttons, select a region, fill in the settings and read results back; many
 * report failure as false or an empty value.
 */
#include "road.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QThread>

Road::Road() = default;
Road::~Road() = default;

// Stops at the first step that fails and returns false, with the folder's and the window's reasons
// put in error_. Without a look no window is made and the marks go unused.
bool Road::set_up(std::optional<PatternLook> look, const QRect& marks, CertificateChain chain)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the certificates");
        return false;
    }
    if (!make_test_certificates(dir_.path(), &certs_, &error_, chain))
        return false;
    if (look) {
        pattern_ = std::make_unique<PatternWindow>(*look, marks);
        pattern_->show();
        if (!QTest::qWaitForWindowExposed(pattern_.get())) {
            error_ = QStringLiteral("the pattern window was not shown");
            return false;
        }
    }
    return true;
}

bool Road::open_stand_in()
{
    mock_ = std::make_unique<GeminiMock>(certs_);
    if (mock_->is_listening())
        return true;
    error_ = mock_->error();
    return false;
}

void Road::close_stand_in()
{
    // From here until the next open_stand_in() there is no mock, so hand_to() and both start
    // methods must not be called.
    mock_.reset();
}

void Road::hand_to(AppProcess& app, const QString& key, quint16 other_port) const
{
    // An empty key leaves the app's environment as it was, rather than setting an empty variable.
    if (!key.isEmpty())
        app.env.insert(QStringLiteral("GEMINI_API_KEY"), key);
    use_mock(app, *mock_, certs_);
    // Must follow use_mock(), since it replaces the base URL set there. The certificate file stays
    // in place.
    if (other_port != 0)
        app.env.insert(QStringLiteral("GOOGLE_GEMINI_BASE_URL"),
                       QStringLiteral("https://127.0.0.1:%1").arg(other_port));
}

QList<QPoint> Road::start(AppProcess& app, const QString& key, const QRect& region, const QString& program) const
{
    hand_to(app, key);
    return start_clear_of(app, region, program);
}

QList<QPoint> Road::start_and_select(AppProcess& app, const QString& key, const QRect& region) const
{
    const QList<QPoint> buttons = start(app, key, region);
    // An empty list stands for both a failed start and a failed selection; the warnings printed on
    // the way tell them apart.
    if (buttons.size() != 5 || !select_region(app, buttons, region))
        return {};
    return buttons;
}

void use_mock(AppProcess& app, const GeminiMock& mock, const TestCertificates& certs)
{
    app.env.insert(QStringLiteral("GOOGLE_GEMINI_BASE_URL"), mock.base_url());
    app.env.insert(QStringLiteral("SSL_CERT_FILE"), certs.ca_file);
}

QList<QPoint> start_clear_of(AppProcess& app, const QRect& region, const QString& program)
{
    if (!app.start(program)) {
        qWarning("%s did not start", qPrintable(program));
        return {};
    }
    const QList<QPoint> buttons = main_buttons_clear_of(app, region);
    // Only warns: the list goes back as it is, so callers have to check for five entries before
    // they index it.
    if (buttons.size() != 5)
        qWarning("No main window with its five buttons clear of the region; the program said: %s",
                 qPrintable((app.statuses() + app.dialogs()).join(QLatin1Char('|'))));
    return buttons;
}

QList<QPoint> main_buttons_clear_of(AppProcess& app, const QRect& keep_clear)
{
    const auto window = app.wait_main_window();
    if (!window)
        return {};
    x_tool(QStringLiteral("xdotool"),
           {QStringLiteral("windowmove"), QString::number(*window), QStringLiteral("0"), QStringLiteral("0")});
    // The window must end up more than about 40 pixels from the region, on one axis at least: with
    // a region starting at x = 500, a window left of 460 is clear. A region near the top left
    // corner cannot be cleared this way, and the wait then runs out.
    if (!wait_until([&] { return !window_geometry(*window).intersects(keep_clear.adjusted(-40, -40, 40, 40)); }))
        return {};
    return main_window_buttons(*window);
}

bool press_button(AppProcess& app, MainButton button)
{
    const auto window = app.wait_main_window();
    if (!window)
        return false;
    const auto buttons = main_window_buttons(*window);
    // MainButton is used as an index into the list, so a partial list would point at the wrong
    // button or past the end.
    if (buttons.size() != 5)
        return false;
    click_at(buttons[button].x(), buttons[button].y());
    return true;
}

// Needs the complete button list, which is indexed here without a check.
std::optional<XWindowId> press_simplify(AppProcess& app, const QList<QPoint>& buttons)
{
    click_at(buttons[SimplifyButton].x(), buttons[SimplifyButton].y());
    const auto selection = wait_window(kSelectionTitle, 10000, app.pid());
    if (!selection) {
        const auto active = active_window();
        qWarning("No selection window in 10 s after the click on Simplify at (%d, %d); the active window: %s; "
                 "the program said: %s",
                 buttons[SimplifyButton].x(), buttons[SimplifyButton].y(),
                 active ? qPrintable(window_title(*active)) : "none",
                 qPrintable((app.statuses() + app.dialogs()).join(QLatin1Char('|'))));
        return std::nullopt;
    }
    // The frozen screen is mapped before it has the focus, and a press in
    // between can be lost (under Wine on a busy machine about one selection
    // in 20 then timed out). A user sees it first: wait for the focus too.
    if (!wait_until([&] { return active_window() == selection; }))
        qWarning("The selection window 0x%llx did not get the focus in 10 s",
                 static_cast<unsigned long long>(*selection));
    // A selection window without the focus is still returned, after the warning; in
    // select_region() the wait for it to close then decides.
    return selection;
}

bool select_region(AppProcess& app, const QList<QPoint>& buttons, const QRect& region)
{
    const auto selection = press_simplify(app, buttons);
    if (!selection)
        return false;
    // The size is added to the corner because QRect's bottomRight() lies one pixel short: a region
    // at (10, 10) of 100 by 50 ends at (110, 60), not (109, 59).
    drag(region.topLeft(), region.topLeft() + QPoint(region.width(), region.height()));
    key(QStringLiteral("Return"));
    if (wait_window_gone(*selection))
        return true;
    const auto active = active_window();
    qWarning("The selection window was still there 10 s after the drag and Enter; the active window: %s; "
             "the program said: %s",
             active ? qPrintable(window_title(*active)) : "none",
             qPrintable((app.statuses() + app.dialogs()).join(QLatin1Char('|'))));
    return false;
}

QString saved_png(AppProcess& app)
{
    const QString prefix = QStringLiteral("Screenshot saved \u2192 ");
    const QString suffix = QStringLiteral(". Sending to Gemini\u2026");
    // Depends on the program's exact wording. The path is what remains between the two fixed
    // parts, and the first status that matches wins.
    for (const QString& status : app.statuses())
        if (status.startsWith(prefix) && status.endsWith(suffix))
            return status.mid(prefix.size(), status.size() - prefix.size() - suffix.size());
    return {};
}

QString wait_saved_png(AppProcess& app, int timeout_ms)
{
    QString png;
    // The condition stores each attempt in png, so the last one is at hand when the wait ends;
    // after a timeout it is empty.
    wait_until([&] { return !(png = saved_png(app)).isEmpty(); }, timeout_ms);
    return png;
}

bool dismiss_box(AppProcess& app)
{
    const auto box = wait_window(QStringLiteral("Quillmere"), 15000, app.pid());
    if (!box)
        return false;
    // The key press goes to the window with the focus, so the box has to be active before Return
    // is sent.
    activate_window(*box);
    key(QStringLiteral("Return"));
    return wait_window_gone(*box);
}

std::optional<XWindowId> open_settings(AppProcess& app)
{
    if (!press_button(app, SettingsButton))
        return std::nullopt;
    return wait_window(kSettingsTitle, 10000, app.pid());
}

std::optional<QPoint> key_field_centre(XWindowId id)
{
    // The middle of the white run (the field's inside) down the window, once
    // it is painted.
    std::optional<QPoint> centre;
    wait_until([&] {
        const QImage image = grab_window(id);
        // A window 400 wide is sampled at x = 100 and x = 300. A row counts as white only when
        // both points are, and the middle, where text may stand, is not looked at.
        const int x = image.width() / 2;
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const bool white = image.pixel(x - image.width() / 4, y) == qRgb(255, 255, 255)
                && image.pixel(x + image.width() / 4, y) == qRgb(255, 255, 255);
            if (white && top < 0)
                top = y;
            if (white)
                bottom = y;
            else if (top >= 0)
                break; // the first white run is the key field; the model fields follow
        }
        // Rows 40 to 60 give a centre at 50, moved by the window's corner to screen coordinates
        // for click_at(). If no white row was found, the next attempt grabs a new image.
        if (top >= 0)
            centre = window_geometry(id).topLeft() + QPoint(x, (top + bottom) / 2);
        return centre.has_value();
    });
    return centre;
}

namespace {
void type_text(const QString& text)
{
    if (!text.isEmpty())
        x_tool(QStringLiteral("xdotool"),
               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}
} // namespace

bool save_in_settings(AppProcess& app, XWindowId settings, const QString& key_text, const std::optional<QString>& model)
{
    const auto field = key_field_centre(settings);
    if (!field)
        return false;
    // The click gives the field the focus, and the key is typed at the caret without clearing what
    // is there. The model below is different: ctrl+a selects the old one, so typing replaces it.
    click_at(field->x(), field->y());
    type_text(key_text);
    // The keyboard order: key, model, fall-back model, "List models",
    // thinking, "Save in", "Browse…", "Save". Enter in a field does not save.
    int tabs_to_save = 7;
    if (model) {
        key(QStringLiteral("Tab"));
        key(QStringLiteral("ctrl+a"));
        type_text(*model);
        // One of the seven steps was already taken to reach the model field, which leaves six.
        --tabs_to_save;
    }
    for (int i = 0; i < tabs_to_save; ++i)
        key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    // The box that follows a save is closed first, and only then is the settings window expected
    // to go.
    return dismiss_box(app) && wait_window_gone(settings);
}

bool save_key_in_settings(AppProcess& app, XWindowId settings, const QString& text)
{
    return save_in_settings(app, settings, text, std::nullopt);
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one when a test compares
    // contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString main_text(AppProcess& app)
{
    const auto window = app.wait_main_window();
    const QPoint centre = window_geometry(*window).center();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared first, so that an earlier copy cannot pass for the program's text; the wait below
    // ends as soon as something new arrives. If nothing does within 5 seconds, the result is
    // empty.
    clipboard->clear();
    click_at(centre.x(), centre.y());
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    wait_until([&] { return !clipboard->text().isEmpty(); }, 5000);
    return clipboard->text();
}
