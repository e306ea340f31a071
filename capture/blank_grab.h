#pragma once

#include <QImage>

// A screen grab that failed without saying so: every pixel one colour, and
// that colour black or fully transparent. That is what a failed grab gives on
// every platform (an X11 grab through XWayland, a GL compositor's page flip,
// Windows' secure desktop, a broken portal back end), while a screen that
// really shows one colour shows some other (a plain wallpaper). A screen that
// really is all black has nothing to read either. The user then reads
// user_text::kEmptyGrab.
bool blank_grab(const QImage& picture);
