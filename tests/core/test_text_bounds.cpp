// Texts of any size bounded for the status line and the message box.

#include "core/text_bounds.h"

#include <QRegularExpression>
#include <QTest>

class TestTextBounds : public QObject {
    Q_OBJECT

private slots:
    // The rows expect at most three lines, the limit that first_lines() passes in.
    void first_lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one line") << QStringLiteral("Ready.") << QStringList{QStringLiteral("Ready.")};
        // An empty text still gives one line, an empty one, and not an empty list.
        QTest::newRow("empty") << QString() << QStringList{QString()};
        QTest::newRow("three lines kept")
            << QStringLiteral("Error: Both models failed.\nFlash-error: a\nPro-error: b")
            << QStringList{QStringLiteral("Error: Both models failed."), QStringLiteral("Flash-error: a"),
                           QStringLiteral("Pro-error: b")};
        QTest::newRow("fourth line dropped, marked")
            << QStringLiteral("a\nb\nc\nd")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c\u2026")};
        // A line end after the third line already counts as more text, so the mark is expected
        // although no character follows it.
        QTest::newRow("line end after the third")
            << QStringLiteral("a\nb\nc\n")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c\u2026")};
    }
    void first_lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // The leading :: reaches the function under test; the bare name would find this test
        // method.
        QCOMPARE(::first_lines(text, 3), expected);
    }

    void box_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("Geannuleerd (Esc).") << false;
        // Seven line ends and a last word make eight lines, the longest text here that must stay
        // uncut; the next row has one line more.
        QTest::newRow("eight lines") << QStringLiteral("line\n").repeated(7) + QStringLiteral("last") << false;
        QTest::newRow("nine lines") << QStringLiteral("line\n").repeated(8) + QStringLiteral("last") << true;
        // 16 spaces and 144 letters make exactly 160 characters. The long word may get break
        // marks, but that does not count as a cut.
        QTest::newRow("a line of 160") << QString(16, ' ') + QString(144, 'x') << false;
        QTest::newRow("a line of 161") << QString(161, 'x') << true;
        QTest::newRow("2 MB on one line") << QString(2 * 1024 * 1024, 'h') << true;
        QTest::newRow("100 K lines") << QStringLiteral("<p>\n").repeated(100000) << true;
    }
    void box_text()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        const BoxText box = ::box_text(text);
        QCOMPARE(box.cut, cut);
        QString shown = box.shown;
        // Zero-width spaces give long words places to wrap. They are taken out of this copy so
        // that the text compares equal and the line lengths count only the other characters;
        // box.shown keeps them for the word check below, where they separate words.
        shown.remove(QChar(0x200B));
        if (!cut)
            QCOMPARE(shown, text);
        const QStringList lines = shown.split(QLatin1Char('\n'));
        QVERIFY(lines.size() <= kBoxLines);
        for (const QString& line : lines)
            QVERIFY(line.size() <= kBoxLineLength + 2);
        // A long word can be wrapped.
        for (const QString& word : box.shown.split(QRegularExpression(QStringLiteral("[\\s\u200B]"))))
            QVERIFY(word.size() <= kBoxWordLength + 1);
    }
};

QTEST_APPLESS_MAIN(TestTextBounds)
#include "test_text_bounds.moc"
