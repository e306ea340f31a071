/*
 * Switches start at login on and off by creating or deleting one per-user entry: a value under the
 * Run key on Windows, a desktop file elsewhere. That entry is the only record of the choice, so
 * enabled() asks the system each time. On the desktop-file side, set_enabled() takes the Exec line
 * from exec_line(); on both sides it reports failure by throwing.
 */
#include "settings/autostart.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace {

#ifdef Q_OS_WIN
const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kRunValue = QStringLiteral("Quillmere");
#endif
const QString kEntryName = QStringLiteral("org.quillmere.Quillmere.desktop");

} // namespace

Autostart::Autostart(QString program, QString folder)
    : program_(std::move(program))
    , folder_(std::move(folder))
{
}

QString Autostart::default_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString Autostart::entry_path() const
{
    return folder_ + QLatin1Char('/') + kEntryName;
}

QString Autostart::exec_line(const QString& program)
{
    // One quoted argument: ", `, $ and \ escaped by a backslash inside the
    // quotes; then the string value's own escape doubles every backslash.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    QString line = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Must come after the quoting escapes, whose backslashes need doubling too: /opt/a$b turns
    // into "/opt/a\$b" and then "/opt/a\\$b", and a backslash in the path ends up as four.
    line.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A field code starts with %: a literal one is written twice.
    line.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Outside the quotes, so that it arrives as an argument of its own.
    return line + QLatin1Char(' ') + kHiddenArgument;
}

bool Autostart::enabled() const
{
#ifdef Q_OS_WIN
    // Presence alone counts; the path stored in the value is not compared with program_.
    return QSettings(kRunKey, QSettings::NativeFormat).contains(kRunValue);
#else
    return QFile::exists(entry_path());
#endif
}

void Autostart::set_enabled(bool on) const
{
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (on)
        run.setValue(kRunValue, QStringLiteral("\"%1\" %2").arg(QDir::toNativeSeparators(program_), kHiddenArgument));
    else
        run.remove(kRunValue);
    // QSettings may delay its writes; syncing now lets status() report a failed one.
    run.sync();
    if (run.status() != QSettings::NoError)
        throw QuillmereError(QStringLiteral("Could not change %1\\%2.").arg(kRunKey, kRunValue));
#else
    const QString path = entry_path();
    // A line break would end the Exec line early. Switching off needs no such check, as it writes
    // nothing.
    if (on && (program_.contains(QLatin1Char('\n')) || program_.contains(QLatin1Char('\r'))))
        throw QuillmereError(QStringLiteral("The program's path holds a line break; no autostart entry can start it."));
    if (!on) {
        // An entry that is already gone counts as success.
        if (QFile::exists(path) && !QFile::remove(path))
            throw QuillmereError(QStringLiteral("Could not remove %1.").arg(path));
        return;
    }
    if (!QDir().mkpath(folder_))
        throw QuillmereError(QStringLiteral("Could not create the folder %1.").arg(folder_));
    // Writes go to a temporary file that replaces the entry only on commit(), so a failure leaves
    // an earlier entry whole.
    QSaveFile file(path);
    const QByteArray entry = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Quillmere\n"
                                            "Comment=Explains the text in a part of the screen\n"
                                            "Exec=%1\n"
                                            "Icon=org.quillmere.Quillmere\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(exec_line(program_))
                                 .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        throw QuillmereError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
#endif
}
