// The order in which settings are taken, and the rules for the working
// folder's .env.

#include "settings/env_file.h"
#include "settings/settings_load.h"
#include "settings/settings_texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// QTest::addColumn and QFETCH carry values in a QVariant, which needs the type declared to the
// meta-type system.
Q_DECLARE_METATYPE(EnvEntries)

namespace {

const QString kFolderFile = QStringLiteral("/home/u/project/.env");

// Builds an environment from NAME=value texts, cut at the first equals sign: A=b=c gives the name
// A and the value b=c, since the second section() call takes everything after it. A text without
// the sign gives an empty value.
QProcessEnvironment environment(const QStringList& lines)
{
    QProcessEnvironment env;
    for (const QString& line : lines)
        env.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return env;
}

// "NAME=value" for each setting set, in table order.
QStringList in_force(const SettingValues& values)
{
    QStringList lines;
    for (const Setting setting : all_settings()) {
        if (const auto value = values.value(setting))
            lines << QString::fromLatin1(setting.name()) + QLatin1Char('=') + *value;
    }
    return lines;
}

// Writes the file and returns false at the first step that fails. The comma expression closes it
// before chmod(), which sets the exact mode whatever the umask left at creation.
bool write_file(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && (file.close(), true)
        && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

// Tests the loading of settings at two levels. The table test hands ready-made layers to
// resolve_settings() without touching the disk; the tests after it go through load_settings(),
// with real files or the process environment, to check the owner, mode and link rules and that a
// loaded key outlives its variable.
class TestSettingsLoad : public QObject {
    Q_OBJECT

private slots:
    // From weakest to strongest the layers are the environment, the user's settings file, the
    // secret store's key and the working folder's .env. The folder's entries pass further rules,
    // and the note tells which of them were taken.
    void order_and_folder_rules_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<EnvEntries>("user_file");
        QTest::addColumn<QString>("stored_key"); // empty: none
        QTest::addColumn<EnvEntries>("folder_file");
        QTest::addColumn<QString>("folder_refused");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("note");

        // The expected notes come from the functions that hold the program's texts, so a rewording
        // does not break the rows, while the names and their order are still checked.
        const auto taken = [](const QString& names) { return user_text::folder_settings_taken(kFolderFile, names); };
        const auto ignored = [](const QString& names) {
            return user_text::folder_settings_ignored(kFolderFile, names);
        };

        QTest::newRow("environment alone")
            << QStringList{"GEMINI_API_KEY=env-key", "GEMINI_MODEL=env-model", "PATH=/bin"} << EnvEntries{}
            << QString() << EnvEntries{} << QString()
            << QStringList{"GEMINI_API_KEY=env-key", "GEMINI_MODEL=env-model"} << QString();
        QTest::newRow("user file over environment")
            << QStringList{"GEMINI_API_KEY=env-key", "GEMINI_MODEL=env-model"}
            << EnvEntries{{"GEMINI_MODEL", "user-model"}} << QString() << EnvEntries{} << QString()
            << QStringList{"GEMINI_API_KEY=env-key", "GEMINI_MODEL=user-model"} << QString();
        QTest::newRow("secret store over the file's key")
            << QStringList{"GEMINI_API_KEY=env-key"} << EnvEntries{{"GEMINI_API_KEY", "file-key"}}
            << QStringLiteral("store-key") << EnvEntries{} << QString() << QStringList{"GEMINI_API_KEY=store-key"}
            << QString();
        QTest::newRow("folder over everything, said")
            << QStringList{"GEMINI_API_KEY=env-key", "GEMINI_FALLBACK_MODEL=env-pro"}
            << EnvEntries{{"GEMINI_FALLBACK_MODEL", "user-pro"}} << QStringLiteral("store-key")
            << EnvEntries{{"GEMINI_API_KEY", "folder-key"}, {"GEMINI_FALLBACK_MODEL", "folder-pro"}} << QString()
            << QStringList{"GEMINI_API_KEY=folder-key", "GEMINI_FALLBACK_MODEL=folder-pro"}
            << taken(QStringLiteral("GEMINI_API_KEY, GEMINI_FALLBACK_MODEL"));
        // Foreign names are dropped without a word: the note names GEMINI_MODEL alone. Compare the
        // next row, where a known setting that is turned away gets named.
        QTest::newRow("foreign names ignored")
            << QStringList{} << EnvEntries{} << QString()
            << EnvEntries{{"QT_QPA_PLATFORM_PLUGIN_PATH", "."},
                          {"LD_PRELOAD", "./evil.so"},
                          {"PATH", "."},
                          {"GEMINI_MODEL", "folder-model"}}
            << QString() << QStringList{"GEMINI_MODEL=folder-model"} << taken(QStringLiteral("GEMINI_MODEL"));
        // Taking the address would send store-key, which is not the folder's, to a server the
        // folder picked. The model from the same file still counts, so the note has both parts,
        // joined by a blank.
        QTest::newRow("base address without its own key ignored, said")
            << QStringList{"GEMINI_API_KEY=env-key"} << EnvEntries{} << QStringLiteral("store-key")
            << EnvEntries{{"GOOGLE_GEMINI_BASE_URL", "https://evil.example"}, {"GEMINI_MODEL", "m"}} << QString()
            << QStringList{"GEMINI_API_KEY=store-key", "GEMINI_MODEL=m"}
            << taken(QStringLiteral("GEMINI_MODEL")) + QLatin1Char(' ')
                   + ignored(QStringLiteral("GOOGLE_GEMINI_BASE_URL"));
        QTest::newRow("certificates without its own key ignored, said")
            << QStringList{"GEMINI_API_KEY=env-key", "SSL_CERT_FILE=/etc/ssl/mine.pem"} << EnvEntries{} << QString()
            << EnvEntries{{"SSL_CERT_FILE", "./evil-ca.pem"}} << QString()
            << QStringList{"GEMINI_API_KEY=env-key", "SSL_CERT_FILE=/etc/ssl/mine.pem"}
            << ignored(QStringLiteral("SSL_CERT_FILE"));
        // With its own key in the file the same two settings are taken. The note follows the order
        // of the file's lines, key last, whereas in_force() lists in table order, key first.
        QTest::newRow("own key to its own server")
            << QStringList{"GEMINI_API_KEY=env-key"} << EnvEntries{} << QString()
            << EnvEntries{{"GOOGLE_GEMINI_BASE_URL", "https://own.example"},
                          {"SSL_CERT_FILE", "own.pem"},
                          {"GEMINI_API_KEY", "own-key"}}
            << QString()
            << QStringList{"GEMINI_API_KEY=own-key", "GOOGLE_GEMINI_BASE_URL=https://own.example",
                           "SSL_CERT_FILE=own.pem"}
            << taken(QStringLiteral("GOOGLE_GEMINI_BASE_URL, SSL_CERT_FILE, GEMINI_API_KEY"));
        QTest::newRow("refused file: nothing of it, said")
            << QStringList{"GEMINI_API_KEY=env-key"} << EnvEntries{} << QString()
            << EnvEntries{{"GEMINI_API_KEY", "folder-key"}} << QStringLiteral("other users may change it")
            << QStringList{"GEMINI_API_KEY=env-key"}
            << user_text::dotenv_unreadable(kFolderFile, QStringLiteral("other users may change it"));
        // Both files are passed over for this name, 2 and 1 losing to 1500, and the note stays
        // empty.
        QTest::newRow("test knobs from the environment only")
            << QStringList{"QUILLMERE_ATTEMPT_DEADLINE_MS=1500"} << EnvEntries{{"QUILLMERE_ATTEMPT_DEADLINE_MS", "2"}}
            << QString() << EnvEntries{{"QUILLMERE_ATTEMPT_DEADLINE_MS", "1"}} << QString()
            << QStringList{"QUILLMERE_ATTEMPT_DEADLINE_MS=1500"} << QString();
        QTest::newRow("last line wins, named once")
            << QStringList{} << EnvEntries{} << QString()
            << EnvEntries{{"GEMINI_MODEL", "first"}, {"GEMINI_MODEL", "second"}} << QString()
            << QStringList{"GEMINI_MODEL=second"} << taken(QStringLiteral("GEMINI_MODEL"));
        // An empty text from the folder still replaces env-key; it does not mean unset, so the key
        // in force is empty.
        QTest::newRow("empty value is a value")
            << QStringList{"GEMINI_API_KEY=env-key"} << EnvEntries{} << QString()
            << EnvEntries{{"GEMINI_API_KEY", ""}} << QString() << QStringList{"GEMINI_API_KEY="}
            << taken(QStringLiteral("GEMINI_API_KEY"));
    }

    void order_and_folder_rules()
    {
        QFETCH(QStringList, environment);
        QFETCH(EnvEntries, user_file);
        QFETCH(QString, stored_key);
        QFETCH(EnvEntries, folder_file);
        QFETCH(QString, folder_refused);
        QFETCH(QStringList, expected);
        QFETCH(QString, note);

        SettingsLayers layers;
        // The leading :: is needed: QFETCH made a local variable of the same name, which hides the
        // function.
        layers.environment = ::environment(environment);
        if (!user_file.empty())
            layers.user_file = SettingsFile{QStringLiteral("/home/u/.config/quillmere/quillmere.env"), user_file, {}};
        if (!stored_key.isEmpty())
            layers.stored_key = stored_key;
        // A layer is filled in just when its column holds something. The refusal text travels with
        // the folder's entries, so the refused row shows that resolve_settings() drops them
        // itself.
        if (!folder_file.empty())
            layers.folder_file = SettingsFile{kFolderFile, folder_file, folder_refused};
        const LoadedSettings loaded = resolve_settings(layers);
        QCOMPARE(in_force(loaded.values), expected);
        QCOMPARE(loaded.note, note);

        // A store that answers after the files were read lands in the same rank.
        SettingsLayers without_store = layers;
        without_store.stored_key.reset();
        SettingValues late = resolve_settings(without_store).values;
        // folder-key must survive the late store-key, while file-key must give way to it, so
        // take_stored_key() has to weigh where the present key came from instead of just
        // overwriting it. Rows without a stored key pass an empty optional, which must change
        // nothing.
        take_stored_key(late, layers.stored_key);
        QCOMPARE(in_force(late), expected);
    }

    // The folder's file as found on disk: only the user's own, written by no one else.
    void folder_file_trust_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("other_owner");
        QTest::addColumn<QString>("refused"); // empty: used
        QTest::newRow("own, 0600") << 0600 << false << QString();
        QTest::newRow("own, readable by all") << 0644 << false << QString();
        // 0664 has the group's write bit and 0646 that of all others; either is enough for a
        // refusal. The read bits in 0644 do not matter.
        QTest::newRow("writable by the group") << 0664 << false << QStringLiteral("other users may change it");
        QTest::newRow("writable by all") << 0646 << false << QStringLiteral("other users may change it");
        QTest::newRow("another user's") << 0600 << true << QStringLiteral("it belongs to another user");
    }

    void folder_file_trust()
    {
        QFETCH(int, mode);
        QFETCH(bool, other_owner);
        QFETCH(QString, refused);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".env"));
        QVERIFY(write_file(path, "GEMINI_API_KEY=folder-key\n", mode_t(mode)));
        if (other_owner) {
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        // The same file is read twice, first as the user's file and then as the folder's, so a
        // difference can come from the role alone. env-key is there to show through when the file
        // is refused.
        const QProcessEnvironment env = environment({"GEMINI_API_KEY=env-key"});
        // The user's own settings file is the user's: no such rule for it.
        const LoadedSettings as_user_file = load_settings(env, {path, {}});
        QCOMPARE(as_user_file.values.value("GEMINI_API_KEY"), std::optional<QString>(QStringLiteral("folder-key")));

        const LoadedSettings loaded = load_settings(env, {{}, path});
        const QString key = refused.isEmpty() ? QStringLiteral("folder-key") : QStringLiteral("env-key");
        QCOMPARE(loaded.values.value("GEMINI_API_KEY"), std::optional<QString>(key));
        QCOMPARE(loaded.note, refused.isEmpty()
                     ? user_text::folder_settings_taken(path, QStringLiteral("GEMINI_API_KEY"))
                     : user_text::dotenv_unreadable(path, refused));
    }

    // A link is judged by the file it reaches.
    void folder_link_to_a_file_of_another_user()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("shared.env"));
        QVERIFY(write_file(target, "GEMINI_API_KEY=folder-key\n", 0600));
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        const QString path = dir.filePath(QStringLiteral(".env"));
        // The link belongs to the user running the test, its target does not. Looking at the
        // link's own owner would let the file in.
        QVERIFY(QFile::link(target, path));
        const LoadedSettings loaded = load_settings({}, {{}, path});
        QVERIFY(!loaded.values.value("GEMINI_API_KEY"));
        QCOMPARE(loaded.note, user_text::dotenv_unreadable(path, QStringLiteral("it belongs to another user")));
    }

    void secrets_leave_the_environment()
    {
        qputenv("GEMINI_API_KEY", "inherited-key");
        qputenv("GEMINI_MODEL", "inherited-model");
        // The settings are read before the variables are dropped, and the loaded copy must keep
        // the key afterwards. Read later, the key would be gone.
        const LoadedSettings loaded = load_settings(QProcessEnvironment::systemEnvironment(), {});
        drop_secrets_from_environment();
        QVERIFY(!qEnvironmentVariableIsSet("GEMINI_API_KEY"));
        QCOMPARE(qgetenv("GEMINI_MODEL"), QByteArray("inherited-model"));
        QCOMPARE(loaded.values.value("GEMINI_API_KEY"), std::optional<QString>(QStringLiteral("inherited-key")));
        // drop_secrets_from_environment() leaves the model in place, so the test removes what it
        // set.
        qunsetenv("GEMINI_MODEL");
    }
};

QTEST_GUILESS_MAIN(TestSettingsLoad)
#include "test_settings_load.moc"
