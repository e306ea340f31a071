// Error texts of answers other than 200: small ones whole, large ones bounded,
// the key never shown, not even in part.

#include "summary/error_text.h"

#include <QTest>
#include <QUrl>

namespace {

// 14 characters long, so key_hidden() looks for its first 14 / 3 = 4, "Zk9Q". Filler text in the
// key rows must not contain these.
const QString kKey = QStringLiteral("Zk9Qw7Lm3Xp_v2");
// Left open at the end because a count follows, which differs from row to row.
const QString kCutMark = QStringLiteral("\u2026 [cut: ");

// Returns exactly size bytes: the loop overshoots, resize() trims to size - 15, and the closing
// tags add the 15 bytes back. All ASCII, so bytes and characters count the same.
QByteArray html_page(qsizetype size)
{
    QByteArray page = "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head><body>\n";
    while (page.size() < size - 15)
        page += "<p>Something went wrong on our side. Please try again later.</p>\n";
    page.resize(size - 15, ' ');
    return page + "</body></html>\n";
}

// Builds valid JSON of at least pad_to bytes. Padding goes into "details", and the final {} takes
// up the comma left by the last entry. The message is inserted unescaped, so it must hold no
// quotes, backslashes or control characters.
QByteArray gemini_error(const QByteArray& message, qsizetype pad_to)
{
    QByteArray body = R"({"error":{"code":500,"message":")" + message + R"(","status":"INTERNAL","details":[)";
    while (body.size() < pad_to)
        body += R"({"@type":"type.googleapis.com/google.rpc.DebugInfo","detail":"stack frame"},)";
    return body + R"({}]}})";
}

} // namespace

class TestErrorText : public QObject {
    Q_OBJECT

private slots:
    void bounded_data()
    {
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // whole text, or its start when "cut" is set
        QTest::addColumn<bool>("cut");

        QTest::newRow("small body whole") << QByteArray("Internal Server Error") << QByteArray("quota")
                                          << QStringLiteral("500 Internal Server Error: quota") << false;
        const QByteArray multi_line = "{\n  \"error\": {\n    \"code\": 503\n  }\n}\n";
        QTest::newRow("small JSON whole, message or not")
            << QByteArray("Service Unavailable") << multi_line
            << QStringLiteral("500 Service Unavailable: ") + QString::fromUtf8(multi_line) << false;
        // The longest body still shown whole; the 1001-character row below is its counterpart.
        const QByteArray thousand(1000, 'x');
        QTest::newRow("1000 characters whole")
            << QByteArray("Internal Server Error") << thousand
            << QStringLiteral("500 Internal Server Error: ") + QString(1000, 'x') << false;
        // Shows that the limit counts characters of the decoded text: 2000 bytes would be cut if
        // bytes were counted.
        const QByteArray thousand_utf8 = QString(1000, QChar(0x00e9)).toUtf8(); // 2000 bytes
        QTest::newRow("1000 characters in 2000 bytes whole")
            << QByteArray("Internal Server Error") << thousand_utf8
            << QStringLiteral("500 Internal Server Error: ") + QString(1000, QChar(0x00e9)) << false;
        // One character over the limit leaves 300, not 1000, and the mark gives the full length of
        // the body.
        QTest::newRow("1001 characters cut") << QByteArray("Internal Server Error") << QByteArray(1001, 'y')
                                             << QStringLiteral("500 Internal Server Error: ") + QString(300, 'y')
                + kCutMark + QStringLiteral("1001 characters in all]")
                                             << true;
        const QByteArray page = html_page(100 * 1024);
        QTest::newRow("100 KB of HTML cut")
            << QByteArray("Internal Server Error") << page
            << QStringLiteral("500 Internal Server Error: ") + QString::fromUtf8(page.left(300)) + kCutMark << true;
        QTest::newRow("2 MB of HTML cut") << QByteArray("Internal Server Error") << html_page(2 * 1024 * 1024)
                                          << QStringLiteral("500 Internal Server Error: <!DOCTYPE html>") << true;
        // The body is over the limit but its message is short, so the message replaces the body
        // and no cut mark appears.
        QTest::newRow("long JSON gives its error.message")
            << QByteArray("Internal Server Error") << gemini_error("Internal error encountered.", 5000)
            << QStringLiteral("500 Internal Server Error: Internal error encountered.") << false;
        // The extracted message is bounded like a body: 3000 characters shrink to 300. The message
        // alone makes this body long, so pad_to adds nothing.
        QTest::newRow("long JSON, long error.message cut")
            << QByteArray("Internal Server Error") << gemini_error(QByteArray(3000, 'm'), 100)
            << QStringLiteral("500 Internal Server Error: ") + QString(300, 'm') + kCutMark << true;
        // An empty message would tell the user nothing, so the start of the raw JSON is expected
        // instead. The next row expects the same for a number.
        QTest::newRow("long JSON, empty error.message cut")
            << QByteArray("Internal Server Error") << gemini_error("", 2000)
            << QStringLiteral("500 Internal Server Error: {\"error\":{\"code\":500,\"message\":\"\"") << true;
        QTest::newRow("long JSON, message not a string, cut")
            << QByteArray("Internal Server Error")
            << QByteArray(R"({"error":{"message":42},"pad":")") + QByteArray(2000, 'p') + "\"}"
            << QStringLiteral("500 Internal Server Error: {\"error\":{\"message\":42}") << true;
        // 200000 levels of nesting must neither crash nor lose the text; the raw brackets are cut
        // like plain text.
        QTest::newRow("long JSON, deeply nested, cut")
            << QByteArray("Internal Server Error") << QByteArray(200000, '[') + QByteArray(200000, ']')
            << QStringLiteral("500 Internal Server Error: ") + QString(300, '[') + kCutMark << true;
        // The reason has its own bound, so a long one is cut even beside a body of five
        // characters.
        QTest::newRow("long reason cut") << QByteArray(5000, 'r') << QByteArray("quota")
                                         << QStringLiteral("500 ") + QString(300, 'r') + kCutMark << true;
        // A surrogate pair across the cut is dropped whole, never halved.
        const QString emoji = QString(299, 'a') + QStringLiteral("\U0001F600") + QString(1000, 'b');
        // The pair takes indexes 299 and 300, so a cut after 300 units would split it; 299 letters
        // remain before the mark.
        QTest::newRow("surrogate pair at the cut kept whole")
            << QByteArray("Internal Server Error") << emoji.toUtf8()
            << QStringLiteral("500 Internal Server Error: ") + QString(299, 'a') + kCutMark << true;
    }
    void bounded()
    {
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(bool, cut);
        const QString text = bounded_status_error_text(500, reason, body, kKey);
        if (!cut) {
            QCOMPARE(text, expected);
            return;
        }
        // A prefix is compared because the rest of the mark, and for some rows more of the body,
        // is not in expected.
        QVERIFY2(text.startsWith(expected), qPrintable(text.left(400)));
        // Needed for rows whose expected start ends before the mark, such as the 2 MB page.
        QVERIFY(text.contains(kCutMark));
        // Holds for the whole text, so status, reason, body and marks together stay bounded
        // whatever the input size.
        QVERIFY2(text.size() < 2 * kErrorTextWholeLimit, qPrintable(QString::number(text.size())));
    }

    // The key is masked before the cut, so no part of it is left at the edge.
    void key_hidden_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Offsets place the 14-character key around both limits: at 290 it covers 290 to 303,
        // across the cut at 300; at 990 it covers 990 to 1003, across the whole-text limit of
        // 1000.
        for (const int at : {0, 290, 295, 299, 300, 990, 995})
            QTest::addRow("key at %d of a long body", at)
                << QByteArray(at, '-') + kKey.toUtf8() + QByteArray(2000, '-');
        // 914 characters stay under the limit, so masking has to work on text that is never cut.
        QTest::newRow("key at the end of a small body") << QByteArray(900, '-') + kKey.toUtf8();
        QTest::newRow("key URL-encoded") << QByteArray("https://h/v1/models/m:generateContent?key=")
                + QUrl::toPercentEncoding(kKey) + QByteArray(2000, '.');
        // Takes the path where error.message is extracted, which must mask the key as well.
        QTest::newRow("key in error.message") << gemini_error("API key " + kKey.toUtf8() + " not valid.", 3000);
    }
    void key_hidden()
    {
        QFETCH(QByteArray, body);
        const QString text = bounded_status_error_text(400, "Bad Request", body, kKey);
        // Not even the first third of the key survives.
        QVERIFY2(!text.contains(kKey.left(kKey.size() / 3)), qPrintable(text));
        // Either sign will do, since the cut can remove or split the mask. With the key at 290,
        // only 10 characters of the mask fit before 300; with the key at 990, none do.
        QVERIFY(text.contains(QStringLiteral("[API key hidden]")) || text.contains(kCutMark));
    }
};

// Runs without an application object, so the tested function must work without one.
QTEST_APPLESS_MAIN(TestErrorText)
#include "test_error_text.moc"
