#include "app/app_identity.h"

#include <QApplication>
#include <QIcon>

void set_app_identity()
{
    QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    // Window titles stay as they are: no display name. Wayland compositors match windows to the installed entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmere/org.quillmere.Quillmere.svg")));
}
