#pragma once

// The application's name, version, desktop entry and window icon, as the
// desktop and the window manager see them. Call once the QApplication exists.
void set_app_identity();
