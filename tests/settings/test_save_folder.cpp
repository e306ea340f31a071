// Where captures go when nothing else says.

#include "settings/save_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Runs save_folder() on a table of cases. Rows name paths relative to a temporary folder; rule()
// makes them absolute on both sides, so the answer is compared as plain text.
class TestSaveFolder : public QObject {
    Q_OBJECT

private slots:
    void rule_data()
    {
        // Paths under a temporary folder: "home", "home/Pictures", "home/work".
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("working_folder");
        QTest::addColumn<QString>("pictures"); // as the desktop names it; empty: none
        QTest::addColumn<QString>("expected"); // empty: the working folder
        QTest::newRow("terminal in a project") << "" << "home/work" << "home/Pictures" << "";
        QTest::newRow("menu: home") << "" << "home" << "home/Pictures" << "home/Pictures/Quillmere";
        QTest::newRow("menu: root folder") << "" << "/" << "home/Pictures" << "home/Pictures/Quillmere";
        QTest::newRow("home reached through a link") << "" << "link-to-home" << "home/Pictures"
                                                     << "home/Pictures/Quillmere";
        QTest::newRow("pictures elsewhere") << "" << "home" << "home/Bilder" << "home/Bilder/Quillmere";
        QTest::newRow("no pictures folder named") << "" << "home" << "" << "home/Pictures/Quillmere";
        // Taken as it stands this would give home/Quillmere, captures straight under home; the
        // expected answer is the one used when no pictures folder is named.
        QTest::newRow("pictures folder is home") << "" << "home" << "home" << "home/Pictures/Quillmere";
        QTest::newRow("Save in wins in home") << "home/shots" << "home" << "home/Pictures" << "home/shots";
        QTest::newRow("Save in wins in a project") << "home/shots/" << "home/work" << "home/Pictures"
                                                   << "home/shots";
        QTest::newRow("blank Save in is unset") << "  " << "home/work" << "home/Pictures" << "";
    }

    void rule()
    {
        QFETCH(QString, setting);
        QFETCH(QString, working_folder);
        QFETCH(QString, pictures);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The temporary folder may itself lie behind a link. Resolving it first keeps that link
        // out of the inputs and the expected text alike.
        const QString root = QDir(dir.path()).canonicalPath();
        // home/Pictures, home/Bilder and home/shots are not created: the answer may not depend on
        // their existing.
        QVERIFY(QDir(root).mkpath(QStringLiteral("home/work")));
        QVERIFY(QFile::link(root + QStringLiteral("/home"), root + QStringLiteral("/link-to-home")));
        // home/work gets the root in front; an empty text, blanks and / pass unchanged, as a
        // prefix would turn unset into a real path.
        const auto at = [&](const QString& path) {
            return path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.trimmed().isEmpty()
                ? path
                : root + QLatin1Char('/') + path;
        };
        QCOMPARE(save_folder(at(setting), at(working_folder), at(QStringLiteral("home")), at(pictures)), at(expected));
    }
};

QTEST_GUILESS_MAIN(TestSaveFolder)
#include "test_save_folder.moc"
