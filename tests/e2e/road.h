#pragma once

// Steps of the whole road that several end-to-end tests share: the main
// window's buttons, a region selection, the settings window, the boxes.

#include "x_session.h"

#include <QRect>
#include <QString>

#include <optional>

struct TestCertificates;
class GeminiMock;

// Points the program at the local Gemini stand-in, trusting its test CA.
void use_mock(AppProcess& app, const GeminiMock& mock, const TestCertificates& certs);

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
