// Files written whole or not at all, with the system's reason on failure. A
// file size limit stands in for a disk that fills part-way through a write.

#include "core/whole_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

class TestWholeFile : public QObject {
    Q_OBJECT

private slots:
    void write_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason"); // empty: written
        QTest::newRow("fits") << qsizetype(1000) << QString() << QString();
        // 64 KiB is over the 16 KiB limit that write() sets, while the 1000 bytes above fit under
        // it.
        QTest::newRow("disk full part-way") << qsizetype(64 * 1024) << QString() << QStringLiteral("File too large");
        QTest::newRow("folder missing") << qsizetype(10) << QStringLiteral("gone")
                                        << QStringLiteral("No such file or directory");
    }
    void write()
    {
        QFETCH(qsizetype, size);
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path =
            dir.filePath(folder.isEmpty() ? QStringLiteral("out.txt") : folder + QStringLiteral("/out.txt"));
        {
            // The old file goes into the folder itself even when the path names a missing
            // subfolder, so each failing row can check that it survived. The inner block closes it
            // before the write under test.
            QFile old(dir.filePath(QStringLiteral("out.txt")));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const QByteArray bytes(size, 'b');

        // Going over the limit raises SIGXFSZ, which ends the process by default; when ignored,
        // the write fails with an error that can be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit limited = saved;
        // Only the soft limit is lowered, so the process may raise it again afterwards.
        limited.rlim_cur = 16 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        const std::optional<QString> error = write_whole_file(path, bytes);
        // Restored before the checks, since a failed check returns from the method at once and
        // would leave the limit on.
        setrlimit(RLIMIT_FSIZE, &saved);

        QFile back(dir.filePath(QStringLiteral("out.txt")));
        QVERIFY(back.open(QIODevice::ReadOnly));
        if (reason.isEmpty()) {
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
            QCOMPARE(back.readAll(), bytes);
        } else {
            QCOMPARE(error.value_or(QString()), reason);
            QCOMPARE(back.readAll(), QByteArray("old")); // the old file stands, whole
        }
        // Hidden files are listed too, so a temporary file left behind fails the row, after a
        // success as well as after a failure.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.txt")});
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_whole_file.moc"
