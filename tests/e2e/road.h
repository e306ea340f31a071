#pragma once

// The whole road as the end-to-end tests and the benchmarks drive it: its
// set-up (test certificates, the HTTPS stand-in of the API, a window of known
// look under the region, the program started against the stand-in) and its
// steps (the main window's buttons, a region selection, the settings window,
// the boxes).

#include "app/app_texts.h"
#include "overlay/overlay_texts.h"
#include "pattern_window.h"
#include "settings/settings_texts.h"
#include "tests/support/gemini_mock.h"
#include "tests/support/test_certificates.h"
#include "tests/support/wait.h"
#include "x_session.h"

#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// The program's windows, by title.
inline const QString& kMainTitle = user_text::kMainWindowTitle;
inline const QString kSelectionTitle = QStringLiteral("Quillmere selection");
inline const QString& kResultTitle = user_text::kResultWindowTitle;
inline const QString& kSettingsTitle = user_text::kSettingsWindowTitle;

inline const QString kProgram = QStringLiteral(QM_BINARY_DIR "/quillmere");

// The road's set-up for one test program, a member of its test class (or the
// base of the benchmarks' stand-in).
class Road {
public:
    Road();
    ~Road();
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // Once, before the first test function: the certificates, and where a
    // look is given a window of it shown over the whole screen, the look drawn
    // in `marks`. False when something failed; error() says what.
    bool set_up(std::optional<PatternLook> look = std::nullopt, const QRect& marks = {},
                CertificateChain chain = CertificateChain::LeafOnly);
    // A stand-in with nothing recorded, in place of the one before: each test
    // function opens its own. False when it does not listen; error() says why.
    bool open_stand_in();
    void close_stand_in();
    QString error() const { return error_; }

    GeminiMock& mock() { return *mock_; }
    const TestCertificates& certificates() const { return certs_; }

    // Hands `app` the key (none when empty) and the way to the stand-in,
    // trusting its test CA; or, given `other_port`, the way to that port of
    // 127.0.0.1 instead (a relay to the stand-in, a host that never answers).
    void hand_to(AppProcess& app, const QString& key, quint16 other_port = 0) const;
    // Hands it over and starts the program as start_clear_of() does.
    QList<QPoint> start(AppProcess& app, const QString& key, const QRect& region,
                        const QString& program = kProgram) const;
    // The same, then one selection of `region`: the button, a drag, Enter.
    // The buttons, or empty when either failed (with a warning of which).
    QList<QPoint> start_and_select(AppProcess& app, const QString& key, const QRect& region) const;

private:
    QTemporaryDir dir_;
    TestCertificates certs_;
    std::unique_ptr<GeminiMock> mock_;
    std::unique_ptr<PatternWindow> pattern_;
    QString error_;
};

// Points the program at `mock`, trusting the test CA of `certs`.
void use_mock(AppProcess& app, const GeminiMock& mock, const TestCertificates& certs);

// Starts `program` in `app` and moves its main window clear of `region`; the
// centres of its five buttons, or empty (with a warning of what failed).
QList<QPoint> start_clear_of(AppProcess& app, const QRect& region, const QString& program = kProgram);

// Moves the main window to the top-left corner (clear of `keep_clear`) and
// returns its five button centres; empty on failure.
QList<QPoint> main_buttons_clear_of(AppProcess& app, const QRect& keep_clear);

// Clicks one of the main window's buttons, once the window is shown.
bool press_button(AppProcess& app, MainButton button);

// Presses "Select & Simplify" and waits for the selection overlay.
std::optional<XWindowId> press_simplify(AppProcess& app, const QList<QPoint>& buttons);

// A whole selection: press the button, drag over `region`, Enter; true when the
// selection overlay has gone again.
bool select_region(AppProcess& app, const QList<QPoint>& buttons, const QRect& region);

// The PNG name from the status "Screenshot saved → NAME. Sending to Gemini…".
QString saved_png(AppProcess& app);
// Waits for that status; the name, or empty when it did not come in time.
QString wait_saved_png(AppProcess& app, int timeout_ms = 10000);

// Waits for the program's message box, confirms it and waits until it is gone.
bool dismiss_box(AppProcess& app);

// What the main text area holds, copied out as a user would (empty if nothing
// arrives on the clipboard within a few seconds).
QString main_text(AppProcess& app);

// Opens the settings window from the main window's button.
std::optional<XWindowId> open_settings(AppProcess& app);
// The centre of the settings window's key field, in root coordinates.
std::optional<QPoint> key_field_centre(XWindowId settings);
// Types `text` into the key field (after what it holds), presses "Save" and
// dismisses the box; true when the window has closed.
bool save_key_in_settings(AppProcess& app, XWindowId settings, const QString& text);
// The same, first replacing what the model field holds with `model`, if given.
bool save_in_settings(AppProcess& app, XWindowId settings, const QString& key_text,
                      const std::optional<QString>& model);

QByteArray read_file(const QString& path);
