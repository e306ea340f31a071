#pragma once

// The application's name, version and desktop entry, as the desktop and the
// window manager see them. Call once the QApplication exists.
void set_app_identity();

// The window icon of every window, the tray's too. Rendering it from its SVG
// costs milliseconds that the first paint need not wait for.
void set_app_icon();
