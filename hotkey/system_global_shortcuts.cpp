/*
 * Returns the one shortcut implementation that fits this build and desktop. The macros decide
 * which candidates are compiled in, and platform.wayland picks between portal and X11 at run time.
 * Windows has a single candidate; elsewhere the last return catches what is left, so callers get
 * an object in each case.
 */
#include "hotkey/global_shortcuts.h"
#include "hotkey/recording_global_shortcuts.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include "hotkey/win32_global_shortcuts.h"
#endif
#if defined(QM_HAVE_X11_SHORTCUTS)
#include "hotkey/x11_global_shortcuts.h"
#endif
#if defined(QM_HAVE_PORTAL_SHORTCUTS)
#include "hotkey/portal_global_shortcuts.h"
#endif

std::unique_ptr<GlobalShortcuts> system_global_shortcuts(const ShortcutPlatform& platform)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(platform);
    return std::make_unique<Win32GlobalShortcuts>();
#else
#if defined(QM_HAVE_PORTAL_SHORTCUTS)
    // Under Wayland an X11 grab on XWayland sees only keys meant for X11
    // windows: the desktop itself must hand them over.
    if (platform.wayland)
        return std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus());
#endif
#if defined(QM_HAVE_X11_SHORTCUTS)
    // A null pointer here falls through to the unsupported variant below.
    if (!platform.wayland)
        if (auto x11 = make_x11_global_shortcuts())
            return x11;
#endif
    return std::make_unique<UnsupportedGlobalShortcuts>(
        QStringLiteral("Global shortcuts are not available on this platform (%1). Bind \"quillmere --select\" to a "
                       "key in the desktop's own keyboard settings instead.")
            .arg(QGuiApplication::platformName()));
#endif
}
