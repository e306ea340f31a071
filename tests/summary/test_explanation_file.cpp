/*
 * Checks how an explanation is stored as a text file beside its capture. The path and byte tests
 * are table-driven and compare return values without touching the disk. The other two call the
 * writer inside their own temporary folder, once over an existing file and once where a folder
 * blocks the path.
 */
#include "core/error.h"
#include "summary/explanation_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

class TestExplanationFile : public QObject {
    Q_OBJECT

private slots:
    void path_beside_png_data()
    {
        QTest::addColumn<QString>("png");
        QTest::addColumn<QString>("txt");
        QTest::newRow("time-stamped capture") << "screenshot_20240131_235959.png"
                                              << "screenshot_20240131_235959.txt";
        QTest::newRow("only the last dot") << "a.b.png"
                                           << "a.b.txt";
        // Cutting at the last dot of the whole path would give "shots.txt"; the search must stay
        // within the file name.
        QTest::newRow("dot in a folder, none in the name") << "shots.d/capture"
                                                           << "shots.d/capture.txt";
        QTest::newRow("dot in a folder and the name") << "/tmp/x.y/shot.png"
                                                      << "/tmp/x.y/shot.txt";
    }

    void path_beside_png()
    {
        QFETCH(QString, png);
        QFETCH(QString, txt);
        QCOMPARE(explanation_file_path(png), txt);
    }

    void bytes_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one line, nothing added") << "Plain words." << QByteArray("Plain words.");
        // The blank line shows that every LF is converted separately: two in a row become CR LF CR
        // LF.
        QTest::newRow("LF becomes CR LF, no end added")
            << "First.\nSecond.\n\nFourth." << QByteArray("First.\r\nSecond.\r\n\r\nFourth.");
        // The characters take 2, 3 and 4 bytes in UTF-8, and the exact comparison rules out a
        // leading BOM.
        QTest::newRow("UTF-8 without BOM")
            << QStringLiteral("Caf\u00e9 \u2713 \U0001F47B") << QByteArray("Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x91\xbb");
    }

    void bytes()
    {
        QFETCH(QString, summary);
        QFETCH(QByteArray, bytes);
        QCOMPARE(explanation_file_bytes(summary), bytes);
    }

    void replaces_longer_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("shot.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The new content is 12 bytes, so without truncation 988 old ones would remain behind it.
        old.write(QByteArray(1000, 'x'));
        old.close();

        write_explanation_file(path, QStringLiteral("Short.\nNew."));
        QFile file(path);
        // Opened without QIODevice::Text, so CR LF reaches the comparison untranslated.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Short.\r\nNew."));
    }

    void blocked_by_folder_names_file_and_reason()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("shot.txt");
        // A folder at the target path makes opening it for writing fail, even for a user with full
        // rights.
        QVERIFY(QDir().mkdir(path));
        try {
            write_explanation_file(path, QStringLiteral("text"));
            QFAIL("no error");
        } catch (const QuillmereError& e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
            // The expected reason is taken from strerror() at run time, so the check does not
            // depend on the system's language.
            QVERIFY2(e.message().contains(QString::fromLocal8Bit(std::strerror(EISDIR))), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestExplanationFile)
#include "test_explanation_file.moc"
