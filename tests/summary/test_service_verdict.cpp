// The service's own reasons, read without a network: which rule a failed
// answer calls for, how long a rate limit asks to wait, when a daily quota
// comes back, and what an answer without an explanation says instead.

#include "core/error.h"
#include "summary/service_verdict.h"
#include "summary/summary_texts.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace std::chrono_literals;

// The data tables store each cell by its metatype, so both types are declared here, at global
// scope and ahead of the class that names them in addColumn and QFETCH.
Q_DECLARE_METATYPE(FailureRule)
Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)

namespace {

// Reads a whole fixture. A missing file ends the program at once, because an empty body is itself
// a valid input in these tables and would test something else.
QByteArray data_file(const QString& name)
{
    // QM_TEST_DATA_DIR must be defined as a string literal, since it is joined to the slash at
    // compile time.
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

// The per-minute fixture with another retry delay.
QByteArray per_minute(const QByteArray& delay)
{
    // The pattern includes the quotes, so only a complete "6s" value is exchanged. The fixture
    // must keep that value: replace() changes nothing when it finds no match, and the rows would
    // then run with the fixture's own delay.
    return data_file(QStringLiteral("error-429-per-minute.json")).replace("\"6s\"", "\"" + delay + "\"");
}

} // namespace

class TestServiceVerdict : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots, so the zone is set before daily_reset turns
    // a time into words.
    void initTestCase()
    {
        // "your time" in the reset words: the same on every machine.
        qputenv("TZ", "UTC");
        // Makes the C library read TZ again; setting the variable alone does not promise that.
        tzset();
    }

    // Qt Test runs this first and then calls failure_rules once for each row. A row gives the HTTP
    // status and body, then the three fields expected in the verdict.
    void failure_rules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<FailureRule>("rule");
        // Nonzero only in the two rows that expect WaitAndRetry; the other rules carry no delay.
        QTest::addColumn<qint64>("delay_ms");
        // True only for the 404 row. It is a flag beside the rule, not a rule of its own.
        QTest::addColumn<bool>("unknown_model");
        const auto file = [](const char* name) { return data_file(QLatin1String(name)); };
        using R = FailureRule;

        QTest::newRow("400 API_KEY_INVALID")
            << 400 << file("error-400-api-key-invalid.json") << R::KeyRefused << qint64(0) << false;
        QTest::newRow("403 PERMISSION_DENIED")
            << 403 << file("error-403-permission-denied.json") << R::KeyRefused << qint64(0) << false;
        // A bare 403 does not condemn the key: the body has to say PERMISSION_DENIED. A 401, in
        // the next row, needs no body at all.
        QTest::newRow("403 page of a proxy: not the key's")
            << 403 << QByteArray("<html>Forbidden</html>") << R::FallBack << qint64(0) << false;
        QTest::newRow("401 whatever the body") << 401 << QByteArray() << R::KeyRefused << qint64(0) << false;
        // The JSON is readable and repeats 403, yet the status word decides, and this one does not
        // concern the key.
        QTest::newRow("403 for another reason than the key")
            << 403 << QByteArray("{\"error\":{\"code\":403,\"status\":\"FAILED_PRECONDITION\"}}") << R::FallBack
            << qint64(0) << false;
        QTest::newRow("429 per minute, 6 s")
            << 429 << file("error-429-per-minute.json") << R::WaitAndRetry << qint64(6000) << false;
        // This row and the next enclose the longest wait that is accepted: 10000 ms is still
        // waited, while 10500 ms falls back and reports a delay of 0.
        QTest::newRow("429 per minute, 10 s: still waited")
            << 429 << per_minute("10s") << R::WaitAndRetry << qint64(10000) << false;
        QTest::newRow("429 per minute, 10.5 s: fall back")
            << 429 << per_minute("10.5s") << R::FallBack << qint64(0) << false;
        // "soon" is no duration, so the length of the wait is unknown. The verdict is then to fall
        // back, not to retry at once.
        QTest::newRow("429 per minute, delay unreadable: fall back")
            << 429 << per_minute("soon") << R::FallBack << qint64(0) << false;
        // The quotaId does name a per-minute limit, but there is no retryDelay beside it, so the
        // result is the same as for an unreadable one.
        QTest::newRow("429 per minute, no RetryInfo: fall back")
            << 429
            << QByteArray(
                   "{\"error\":{\"code\":429,\"details\":[{\"@type\":\"type.googleapis.com/google.rpc.QuotaFailure\","
                   "\"violations\":[{\"quotaId\":\"GenerateRequestsPerMinutePerProjectPerModel\"}]}]}}")
            << R::FallBack << qint64(0) << false;
        QTest::newRow("429 per day") << 429 << file("error-429-per-day.json") << R::DailyQuota << qint64(0) << false;
        // The per-minute violation comes first and the 2 s delay is short enough to wait, so
        // neither the order of the violations nor the delay may decide. Waiting 2 s would not
        // bring back a daily quota.
        QTest::newRow("429 per day and per minute: the day wins")
            << 429
            << QByteArray(
                   "{\"error\":{\"details\":[{\"@type\":\"type.googleapis.com/google.rpc.QuotaFailure\",\"violations\":"
                   "[{\"quotaId\":\"X-PerMinute\"},{\"quotaId\":\"Y-PerDay\"}]},"
                   "{\"@type\":\"type.googleapis.com/google.rpc.RetryInfo\",\"retryDelay\":\"2s\"}]}}")
            << R::DailyQuota << qint64(0) << false;
        // A delay alone is not enough to wait: without a quota that is known to be per minute the
        // rule stays FallBack.
        QTest::newRow("429 of unknown kind, RetryInfo only")
            << 429 << file("error-429-quota.json") << R::FallBack << qint64(0) << false;
        // With status 429 this body would mean a wait of 1000 ms. The quota details count only
        // together with that status.
        QTest::newRow("per-minute details on another status")
            << 503 << per_minute("1s") << R::FallBack << qint64(0) << false;
        // The rule is the same as for a server error, but unknown_model is set, and failure_texts
        // expects an extra line about the model for this body.
        QTest::newRow("404 NOT_FOUND") << 404 << file("error-404-model-not-found.json") << R::FallBack << qint64(0)
                                       << true;
        QTest::newRow("503") << 503 << file("error-503-overloaded.json") << R::FallBack << qint64(0) << false;
        QTest::newRow("500 page") << 500 << QByteArray("<html>down</html>") << R::FallBack << qint64(0) << false;
        QTest::newRow("504 empty") << 504 << QByteArray() << R::FallBack << qint64(0) << false;
        // Status 0 stands for a request that got no HTTP answer.
        QTest::newRow("no answer at all") << 0 << QByteArray() << R::FallBack << qint64(0) << false;
        // The word PerMinute is in the body, but under an object where an array belongs, so it
        // must be found by structure and not by searching the text.
        QTest::newRow("details not an array")
            << 429 << QByteArray("{\"error\":{\"details\":{\"quotaId\":\"PerMinute\"}}}") << R::FallBack << qint64(0)
            << false;
        // 100000 arrays inside each other must end as an ordinary FallBack, without exhausting the
        // stack through recursion.
        QTest::newRow("deeply nested details")
            << 429
            << QByteArray("{\"error\":{\"details\":[") + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}}"
            << R::FallBack << qint64(0) << false;
    }
    void failure_rules()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(FailureRule, rule);
        QFETCH(qint64, delay_ms);
        QFETCH(bool, unknown_model);
        const FailureVerdict verdict = classify_failure(status, body);
        // Compared as ints, so that a mismatch prints both numbers.
        QCOMPARE(int(verdict.rule), int(rule));
        QCOMPARE(qint64(verdict.retry_delay.count()), delay_ms);
        QCOMPARE(verdict.unknown_model, unknown_model);
    }

    // What the user reads of a failure: one message pointing to the settings
    // for a refused key, the status and body otherwise; never the key.
    void failure_texts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QString model = QStringLiteral("gemini-0-gone");
        const QByteArray not_found = data_file(QStringLiteral("error-404-model-not-found.json"));
        // For a refused key with a readable message, the text is the status number and that
        // message: "400: API key not valid...". The reason phrase "Bad Request" is left out.
        QTest::newRow("key refused, the service's words")
            << 400 << QByteArray("Bad Request") << data_file(QStringLiteral("error-400-api-key-invalid.json"))
            << user_text::key_refused(QStringLiteral("400: API key not valid. Please pass a valid API key."));
        // The body repeats the very key that failure_texts passes in, Zk9-secret, and the expected
        // text has a placeholder in its place. The two literals must stay equal, or the row no
        // longer tests the hiding.
        QTest::newRow("key refused, the key echoed and hidden")
            << 403 << QByteArray("Forbidden")
            << QByteArray("{\"error\":{\"status\":\"PERMISSION_DENIED\",\"message\":\"key Zk9-secret refused\"}}")
            << user_text::key_refused(QStringLiteral("403: key [API key hidden] refused"));
        // The body "no" has no JSON message to quote, so the text goes back to status, reason
        // phrase and raw body, still inside the key_refused wording.
        QTest::newRow("401 without words") << 401 << QByteArray("Unauthorized") << QByteArray("no")
                                           << user_text::key_refused(QStringLiteral("401 Unauthorized: no"));
        // Outside the refused key the body is shown as it came, and the line about the model
        // follows after a line feed. The model here must match the one passed in failure_texts.
        QTest::newRow("model not offered") << 404 << QByteArray("Not Found") << not_found
                                           << QStringLiteral("404 Not Found: ") + QString::fromUtf8(not_found)
                + QLatin1Char('\n') + user_text::model_not_offered(model);
        QTest::newRow("busy") << 503 << QByteArray("Service Unavailable") << QByteArray("busy")
                              << QStringLiteral("503 Service Unavailable: busy");
    }
    // The verdict comes from classify_failure and is not written into the row, so a wrong rule or
    // a wrong unknown_model also shows here as a wrong text.
    void failure_texts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const FailureVerdict verdict = classify_failure(status, body);
        QCOMPARE(
            failure_text(verdict, status, reason, body, QStringLiteral("Zk9-secret"), QStringLiteral("gemini-0-gone")),
            text);
    }

    // An empty D() means that the text is no delay. It differs from D(0ms), which is a valid delay
    // of nothing.
    void retry_delays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<std::chrono::milliseconds>>("delay");
        using D = std::optional<std::chrono::milliseconds>;
        QTest::newRow("whole seconds") << "6s" << D(6000ms);
        QTest::newRow("zero") << "0s" << D(0ms);
        QTest::newRow("fraction") << "0.5s" << D(500ms);
        // One nanosecond over a second is 1000.000001 ms and becomes 1001 ms. Rounding down would
        // end the wait before the time the service asked for.
        QTest::newRow("nanoseconds, rounded up") << "1.000000001s" << D(1001ms);
        // Rounding up must not touch an exact value: 2.250 s stays 2250 ms and does not become
        // 2251.
        QTest::newRow("milliseconds exact") << "2.250s" << D(2250ms);
        QTest::newRow("no unit") << "6" << D();
        // The text does end in "s", but what stands before it, "6m", is not a number.
        QTest::newRow("other unit") << "6ms" << D();
        QTest::newRow("negative") << "-1s" << D();
        QTest::newRow("empty") << "" << D();
        QTest::newRow("dot without digits") << "1.s" << D();
        // This many seconds do not fit into 64 bits of milliseconds. The answer is no delay, not a
        // number that has wrapped around.
        QTest::newRow("absurdly long") << "99999999999999999999s" << D();
    }
    void retry_delays()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<std::chrono::milliseconds>, delay);
        QCOMPARE(parse_retry_delay(text), delay);
    }

    // The quota returns at the next midnight in Los Angeles. The words give that moment in local
    // time, which initTestCase set to UTC, and the time left until then.
    void daily_reset_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("words");
        // 20:00 UTC is 12:00 in California in winter (UTC-8). The next midnight there is 08:00
        // UTC, 12 hours on.
        QTest::newRow("winter, noon in California")
            << QDateTime(QDate(2026, 12, 16), QTime(20, 0), Qt::UTC) << ", 08:00 your time, in 12 h 0 min";
        // 06:30 UTC is 23:30 of the day before in summer (UTC-7), so midnight is 07:00 UTC. Below
        // one hour the words leave the hours out.
        QTest::newRow("summer, half an hour before midnight")
            << QDateTime(QDate(2026, 7, 1), QTime(6, 30), Qt::UTC) << ", 07:00 your time, in 30 min";
        // 08:00 UTC is exactly midnight in California, and the reset of this very moment does not
        // count: the result is 24 h, not 0 min.
        QTest::newRow("at midnight itself: the next one")
            << QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC) << ", 08:00 your time, in 24 h 0 min";
        // 07:00 UTC is midnight in summer time, and the clocks go back later that night. The
        // following midnight is 08:00 UTC the next day, so adding a fixed 24 hours would be one
        // hour short.
        QTest::newRow("the night the clocks go back")
            << QDateTime(QDate(2026, 11, 1), QTime(7, 0), Qt::UTC) << ", 08:00 your time, in 25 h 0 min";
    }
    void daily_reset()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, words);
        // Without the system's zone data the Californian midnight cannot be worked out, so the row
        // is skipped instead of failed.
        if (!QTimeZone(QByteArrayLiteral("America/Los_Angeles")).isValid())
            QSKIP("no time zone data on this system");
        QCOMPARE(daily_reset_words(now), words);
    }

    // The rows cover four outcomes of read_answer: the text itself, the text with a notice that it
    // was cut, a notice in place of missing text, and an exception when the body has the wrong
    // shape.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // empty: refused with an error
        // Empty when the body has no modelVersion or one that is not accepted as a name.
        QTest::addColumn<QString>("model");
        const auto file = [](const char* name) { return data_file(QLatin1String(name)); };
        // The blank line that separates kept text from the notice below it.
        const QString kCut = QStringLiteral("\n\n");
        using namespace user_text;

        QTest::newRow("success") << file("success.json")
                                 << "- This note says the meeting moved to **Friday at 3 pm**.\n- Bring your laptop."
                                 << "gemini-2.5-flash";
        QTest::newRow("two parts") << file("success-two-parts.json") << "First part.\nSecond part."
                                   << "gemini-2.5-pro";
        QTest::newRow("picture refused") << file("prompt-blocked.json")
                                         << picture_refused(service_reason_words(QStringLiteral("SAFETY")))
                                         << "gemini-2.5-flash";
        QTest::newRow("answer withheld for safety")
            << file("finish-safety-no-content.json") << answer_withheld(service_reason_words(QStringLiteral("SAFETY")))
            << "gemini-2.5-flash";
        QTest::newRow("answer withheld: recitation")
            << file("finish-recitation-no-content.json")
            << answer_withheld(service_reason_words(QStringLiteral("RECITATION"))) << "gemini-3.6-flash";
        QTest::newRow("cut at the length limit, text kept") << file("finish-max-tokens.json")
                                                            << "- This note lists twelve steps: first, open the" + kCut
                + answer_cut(service_reason_words(QStringLiteral("MAX_TOKENS")))
                                                            << "gemini-3.6-flash";
        // Text that arrived before the stop is kept and the notice is added. Without text the same
        // kind of reason gives answer_withheld instead, as in the next row.
        QTest::newRow("text, then stopped for a prohibited content")
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Half\"}]},\"finishReason\":"
                          "\"PROHIBITED_CONTENT\"}]}")
            << "Half" + kCut + answer_cut(service_reason_words(QStringLiteral("PROHIBITED_CONTENT"))) << QString();
        // A code that is not known in advance is still passed on to the reader, so a new one needs
        // no change here to be reported.
        QTest::newRow("a reason of the future, no text")
            << QByteArray("{\"candidates\":[{\"finishReason\":\"NEW_REASON_2027\"}]}")
            << answer_withheld(service_reason_words(QStringLiteral("NEW_REASON_2027"))) << QString();
        // Only something shaped like a code may be quoted. Markup from the body must not reach the
        // text, so the general kNoResponseText is used.
        QTest::newRow("a reason that is no code is not quoted")
            << QByteArray("{\"candidates\":[{\"finishReason\":\"<b>evil</b>\"}]}") << kNoResponseText << QString();
        // The block reason matters only when there is no text to show.
        QTest::newRow("blocked picture, but text all the same: the text")
            << QByteArray("{\"promptFeedback\":{\"blockReason\":\"OTHER\"},\"candidates\":[{\"content\":{\"parts\":[{"
                          "\"text\":\"T\"}]}}]}")
            << "T" << QString();
        // This code is a placeholder for "no reason", so it is treated as if the service had given
        // none.
        QTest::newRow("unspecified block reason")
            << QByteArray("{\"promptFeedback\":{\"blockReason\":\"BLOCKED_REASON_UNSPECIFIED\"}}") << kNoResponseText
            << QString();
        // An empty object is accepted as an answer that holds nothing, while an empty candidates
        // array, further down, is refused with an error.
        QTest::newRow("truly nothing") << QByteArray("{}") << kNoResponseText << QString();
        // Blanks count as no text, and STOP is the normal end, so it offers no reason that could
        // be quoted.
        QTest::newRow("blanks only, finished") << QByteArray(
            "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\" \\n \"}]},\"finishReason\":\"STOP\"}]}")
                                               << kNoResponseText << QString();
        QTest::newRow("thoughts are not the answer") << QByteArray(
            "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"hmm\",\"thought\":true},{\"text\":\"Answer\"}]}}]}")
                                                     << "Answer" << QString();
        // The JSON escape puts a line feed into the name. Only the name is dropped; the text
        // beside it is still returned.
        QTest::newRow("modelVersion that is no name is dropped")
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"A\"}]}}],\"modelVersion\":\"x\\ny\"}")
            << "A" << QString();
        // From here on the body is not a usable answer, and the empty text column makes answers()
        // expect an exception.
        QTest::newRow("empty candidates") << QByteArray("{\"candidates\":[]}") << QString() << QString();
        QTest::newRow("null content") << QByteArray("{\"candidates\":[{\"content\":null}]}") << QString() << QString();
        QTest::newRow("not JSON") << QByteArray("<html>") << QString() << QString();
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, model);
        try {
            const AnswerReading reading = read_answer(body);
            // Reached only if read_answer returned. A row that expects an error fails here and
            // prints the text that came back instead.
            QVERIFY2(!text.isEmpty(), qPrintable(reading.text));
            QCOMPARE(reading.text, text);
            QCOMPARE(reading.model_version, model);
        } catch (const QuillmereError& e) {
            // An exception is right only for rows with an empty text; for the others the message
            // is shown. Exceptions of other types are not caught here.
            QVERIFY2(text.isEmpty(), e.what());
        }
    }

    // The words a person reads, for the codes the service documents.
    void reason_words_are_plain()
    {
        // The answers() rows build their expected text with these same functions and would follow
        // a change of wording unnoticed. Here the sentences are written out in full.
        QCOMPARE(user_text::picture_refused(user_text::service_reason_words(QStringLiteral("SAFETY"))),
                 QStringLiteral("(No explanation: the service refused to read this picture because its safety filter "
                                "judged the content harmful (SAFETY).)"));
        QCOMPARE(user_text::answer_cut(user_text::service_reason_words(QStringLiteral("MAX_TOKENS"))),
                 QStringLiteral("[Cut off: the service stopped its answer because it reached its length limit "
                                "(MAX_TOKENS).]"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestServiceVerdict)
#include "test_service_verdict.moc"
