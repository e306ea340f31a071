// The program's late parts from its module, loaded on first use: from beside
// the program (its build folder), else from where it is installed. Never from
// the working folder or a search path: only the module that came with it.
#include "app/late_parts.h"

#include "app/app_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lc_late, "quillmere.late", QtInfoMsg)

namespace {

constexpr char kModule[] = "quillmere-late";
constexpr char kEntry[] = "quillmere_late_parts";

LateParts* loaded = nullptr;

LateParts* load()
{
    const QDir here(QCoreApplication::applicationDirPath());
    QStringList tried;
    for (const QString& folder : {here.path(), here.filePath(QStringLiteral(QUILLMERE_LATE_FROM_BIN))}) {
        const QString path = QDir(folder).filePath(QLatin1String(kModule) + QStringLiteral(".so"));
        if (!QFileInfo::exists(path))
            continue;
        QLibrary module(path);
        using Entry = LateParts* (*)();
        if (const auto entry = reinterpret_cast<Entry>(module.resolve(kEntry)))
            return entry(); // the module stays loaded for the process's life
        tried << module.errorString();
    }
    if (tried.isEmpty())
        tried << QStringLiteral("%1.so is neither beside the program nor in %2")
                     .arg(QLatin1String(kModule), here.filePath(QStringLiteral(QUILLMERE_LATE_FROM_BIN)));
    const QString why = user_text::incomplete_install(tried.join(QStringLiteral("; ")));
    qCWarning(lc_late).noquote() << why;
    static const std::unique_ptr<LateParts> missing = missing_late_parts(why);
    return missing.get();
}

} // namespace

LateParts& late_parts()
{
    if (!loaded)
        loaded = load();
    return *loaded;
}

LateParts* late_parts_if_loaded()
{
    return loaded;
}
