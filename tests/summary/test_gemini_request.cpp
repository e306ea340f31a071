// The pure parts of the request: body, address, answer extraction, key mask.

#include "core/error.h"
#include "summary/gemini_request.h"
#include "summary/summary_texts.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

// The prompt as it must appear inside the JSON body.
const QByteArray kPromptJson =
    R"("You will receive an image that may contain text.\n1) Read the text carefully (OCR).\n)"
    R"(2) Write a clear, simple ENGLISH explanation as if to a 12-year-old.\n- Avoid jargon and long sentences.\n)"
    R"(- Use concise bullet points or a tiny checklist (max ~120 words).\n)"
    R"(If no readable text exists, reply exactly: 'No readable text.'")";

// Builds the body by joining strings, not with a JSON library, so the order of the members and the
// absence of white space are part of what is checked. Base64 has no character that JSON would need
// to escape, so the data can go in as it is.
QByteArray expected_body(const QByteArray& b64)
{
    return R"({"contents":[{"role":"user","parts":[{"inline_data":{"mime_type":"image/png","data":")" + b64
        + R"("}},{"text":)" + kPromptJson + "}]}]}";
}

} // namespace

// Each test calls free functions with fixed input. There is no server and nothing is shared
// between tests, so they can run in any order.
class TestGeminiRequest : public QObject {
    Q_OBJECT

private slots:
    void prompt_is_exact()
    {
        QFile file(QStringLiteral(QM_TEST_DATA_DIR "/prompt.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = file.readAll();
        // Checked before the text itself, so a data file with changed line ends is noticed by its
        // size: its five line feeds turned into CR LF would make 320 bytes.
        QCOMPARE(expected.size(), 315); // six lines, no line feed at the end
        QCOMPARE(QByteArray(kGeminiPrompt), expected);
    }

    // The lengths cover the three ways base64 can end, and the byte values cover its whole
    // alphabet.
    void body_is_exact_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::newRow("empty") << QByteArray();
        // Gives "/w==". The length is passed with the bytes, as in the rows below.
        QTest::newRow("one byte, two pads") << QByteArray("\xff", 1);
        // Gives "APs=". Without the explicit length the array would end at the leading zero byte
        // and be empty.
        QTest::newRow("two bytes, one pad") << QByteArray("\x00\xfb", 2);
        // Gives "+/+/", the two characters in which the standard alphabet differs from the
        // URL-safe one.
        QTest::newRow("three bytes, no pad") << QByteArray("\xfb\xff\xbf", 3);
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QTest::newRow("every byte value") << all;
        // 100001 is 3 * 33333 + 2, so the large image also ends in a group that needs one pad.
        QByteArray noise(100001, Qt::Uninitialized);
        // The fixed seed gives the same bytes in every run, so a failure can be repeated.
        QRandomGenerator gen(42);
        for (char& c : noise)
            c = char(gen.bounded(256));
        QTest::newRow("100 kB of noise") << noise;
    }
    void body_is_exact()
    {
        QFETCH(QByteArray, image);
        const QByteArray body = build_request_body(image);
        QCOMPARE(body, expected_body(image.toBase64()));
        // The expected body is put together by hand as well, so being equal to it does not prove
        // that the result is valid JSON.
        QVERIFY(nlohmann::json::accept(body.begin(), body.end()));
    }

    void base_url_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("error_part"); // empty: accepted
        // An empty setting is accepted and stands for the service's own address, which base_url()
        // compares.
        QTest::newRow("default") << QString() << QString();
        QTest::newRow("https") << "https://example.com/prefix" << QString();
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080" << QString();
        QTest::newRow("http to 127.1.2.3") << "http://127.1.2.3" << QString();
        QTest::newRow("http to ::1") << "http://[::1]:8080" << QString();
        // Host names ignore case, so the mixed spelling must be accepted too.
        QTest::newRow("http to localhost") << "http://LocalHost:8080" << QString();
        QTest::newRow("http to a remote host") << "http://example.com"
                                               << "must be an https:// address";
        // An address in the local network is still another machine: plain http is accepted for the
        // loopback only.
        QTest::newRow("http to a private address") << "http://192.168.1.2"
                                                   << "must be an https:// address";
        QTest::newRow("other scheme") << "ftp://example.com"
                                      << "not a valid web address";
        QTest::newRow("no host") << "https://"
                                 << "not a valid web address";
        QTest::newRow("garbage") << "not a url"
                                 << "not a valid web address";
        // Refused although the scheme is right.
        QTest::newRow("query") << "https://example.com/?key=x"
                               << "must not carry a query";
    }
    void base_url()
    {
        QFETCH(QString, setting);
        QFETCH(QString, error_part);
        try {
            const QUrl url = gemini_base_url(setting);
            // Reached only when the address was accepted. A row that expects an error fails here
            // and shows the address that got through.
            QVERIFY2(error_part.isEmpty(), qPrintable(url.toString()));
            if (setting.isEmpty())
                QCOMPARE(url, QUrl(QStringLiteral("https://generativelanguage.googleapis.com")));
        } catch (const QuillmereError& e) {
            QVERIFY2(!error_part.isEmpty(), e.what());
            QVERIFY2(e.message().contains(error_part), e.what());
            QVERIFY2(e.message().endsWith(setting), e.what()); // names what was wrong
        }
    }

    void addresses_are_under_v1beta_without_a_query_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::newRow("bare host") << "https://example.com"
                                   << "/v1beta/models/gemini-flash-latest:generateContent";
        // Both slashes at the end are dropped before the version is added, so the path has no
        // empty segment, while the prefix "/base" is kept.
        QTest::newRow("base path, trailing slashes") << "https://example.com/base//"
                                                     << "/base/v1beta/models/gemini-flash-latest:generateContent";
    }
    void addresses_are_under_v1beta_without_a_query()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        const QUrl url = model_url(QUrl(base), QStringLiteral("gemini-flash-latest"));
        QCOMPARE(url.path(), path);
        // The key must not end up in the address.
        QVERIFY(!url.hasQuery());
        QCOMPARE(url.host(), QStringLiteral("example.com"));
    }

    void status_error_text_quotes_status_reason_and_body()
    {
        // The body is quoted as it came, with its line feeds and the one at the end.
        QCOMPARE(status_error_text(503, "Service Unavailable", "{\n  \"e\": 1\n}\n"),
                 QStringLiteral("503 Service Unavailable: {\n  \"e\": 1\n}\n"));
        // An empty reason and body leave their separators in place.
        QCOMPARE(status_error_text(204, "", ""), QStringLiteral("204 : "));
    }

    void extract_answer_text_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // expected result
        QTest::addColumn<QString>("error"); // or a part of the expected error
        // The two helpers fill either the text or the error column. An empty error marks a row
        // that must succeed.
        const auto ok = [](const char* name, const QByteArray& body, const QString& text) {
            QTest::newRow(name) << body << text << QString();
        };
        const auto fails = [](const char* name, const QByteArray& body, const QString& error) {
            QTest::newRow(name) << body << QString() << error;
        };
        // The result when an answer is well formed but holds no text. It is returned as the text,
        // not thrown as an error.
        const QString none = QStringLiteral("(No response text.)");
        ok("one part, trimmed", R"({"candidates":[{"content":{"parts":[{"text":"  Hi\n"}]}}]})", "Hi");
        // Texts are joined with a line feed. The middle part has no "text" member and gives
        // "A\nB", without an empty line for it.
        ok("part without text adds nothing",
           R"({"candidates":[{"content":{"parts":[{"text":"A"},{"x":1},{"text":"B"}]}}]})", "A\nB");
        // A part whose text is empty does take part in the joining: "A", "" and "B" give two line
        // feeds in a row.
        ok("empty text counts", R"({"candidates":[{"content":{"parts":[{"text":"A"},{"text":""},{"text":"B"}]}}]})",
           "A\n\nB");
        ok("inner white space stays", R"({"candidates":[{"content":{"parts":[{"text":"\n A \n\n B\t"}]}}]})",
           "A \n\n B");
        // Joined and trimmed, nothing is left, so this counts as no text.
        ok("blanks and line feeds only", R"({"candidates":[{"content":{"parts":[{"text":" \n "},{"text":"\n"}]}}]})",
           none);
        ok("no candidates", R"({"promptFeedback":{}})", none);
        ok("candidate without content", R"({"candidates":[{}]})", none);
        // With a finishReason the user gets the reason in words and not the general line of the
        // row above.
        ok("candidate stopped without content", R"({"candidates":[{"finishReason":"SAFETY"}]})",
           user_text::answer_withheld(user_text::service_reason_words(QStringLiteral("SAFETY"))));
        ok("content without parts", R"({"candidates":[{"content":{"role":"model"}}]})", none);
        ok("empty parts", R"({"candidates":[{"content":{"parts":[]}}]})", none);
        ok("only the first candidate",
           R"({"candidates":[{"content":{"parts":[{"text":"one"}]}},{"content":{"parts":[{"text":"two"}]}}]})", "one");
        ok("unicode", R"({"candidates":[{"content":{"parts":[{"text":"caf\u00e9 ✓"}]}}]})", QStringLiteral("café ✓"));
        // An empty array is an error, while a body without "candidates" at all, as above, is not.
        fails("empty candidates", R"({"candidates":[]})", "\"candidates\" is empty");
        fails("not JSON", "<html>Bad gateway</html>", "not JSON: <html>Bad gateway</html>");
        fails("empty body", "", "not JSON");
        fails("array", R"([{"candidates":[]}])", "not a JSON object");
        fails("string", R"("text")", "not a JSON object");
        // A member that is present but null has the wrong type and fails; it is not treated as
        // absent.
        fails("null candidates", R"({"candidates":null})", "\"candidates\" is not an array");
        fails("object candidates", R"({"candidates":{}})", "\"candidates\" is not an array");
        fails("null first candidate", R"({"candidates":[null]})", "first candidate is not an object");
        fails("string first candidate", R"({"candidates":["x"]})", "first candidate is not an object");
        fails("null content", R"({"candidates":[{"content":null}]})", "\"content\" is not an object");
        fails("array content", R"({"candidates":[{"content":[]}]})", "\"content\" is not an object");
        fails("null parts", R"({"candidates":[{"content":{"parts":null}}]})", "\"parts\" is not an array");
        fails("part not an object", R"({"candidates":[{"content":{"parts":["x"]}}]})", "a part is not an object");
        fails("null text", R"({"candidates":[{"content":{"parts":[{"text":null}]}}]})",
              "\"text\" of a part is not a string");
        fails("number text", R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})",
              "\"text\" of a part is not a string");
    }
    void extract_answer_text()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        try {
            // The test has the same name as the function it checks, so the leading :: is needed to
            // reach the free function.
            QCOMPARE(::extract_answer_text(body), text);
            // Reached when the call returned normally, which a row with an expected error must not
            // allow.
            QVERIFY2(error.isEmpty(), "expected a failure");
        } catch (const QuillmereError& e) {
            QVERIFY2(!error.isEmpty(), e.what());
            QVERIFY2(e.message().contains(error), e.what());
        }
    }

    void mask_key_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        const QString mask = QStringLiteral("[API key hidden]");
        QTest::newRow("raw, twice") << "AIzaSecret"
                                    << "AIzaSecret and AIzaSecret" << mask + " and " + mask;
        // The key "a+b/c d" becomes "a%2Bb%2Fc%20d" in an address, and that form has to be hidden
        // as well as the raw one.
        QTest::newRow("URL-encoded in an address") << "a+b/c d"
                                                   << "Connection refused (https://h/v1beta/x?key=a%2Bb%2Fc%20d)"
                                                   << "Connection refused (https://h/v1beta/x?key=" + mask + ")";
        // toString() shows %20 as a blank but keeps %2B, so the key appears half encoded, equal
        // neither to the raw key nor to the form of the row above.
        QTest::newRow("as Qt shows an address")
            << "a+b/c d" << QUrl(QStringLiteral("https://h/?key=a%2Bb%2Fc%20d")).toString() << "https://h/?key=" + mask;
        // Text without the key must come back unchanged.
        QTest::newRow("no key in the text") << "AIzaSecret"
                                            << "503 Service Unavailable: {}"
                                            << "503 Service Unavailable: {}";
        QTest::newRow("multi-line") << "k3y"
                                    << "line k3y\nk3y"
                                    << "line " + mask + "\n" + mask;
    }
    void mask_key()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(::mask_key(text, key), masked);
    }
};

QTEST_GUILESS_MAIN(TestGeminiRequest)
#include "test_gemini_request.moc"
