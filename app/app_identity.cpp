#include "app/app_identity.h"

#include <QApplication>
#include <QIcon>

void set_app_identity()
{
    QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    // No display name: Qt would add it to every window title. Wayland
    // compositors match windows to the installed entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
}

void set_app_icon()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmere/org.quillmere.Quillmere.svg")));
}
