// The streamed explanation against the local HTTPS stand-in: pieces handed on
// as they arrive, cut answers kept and marked, the fall-back only before the
// first piece, the thinking setting and its refusal, and a server that
// streams nothing.

#include "core/error.h"
#include "core/worker_threads.h"
#include "summary/gemini_provider.h"
#include "summary/model_chain.h"
#include "summary/summary_texts.h"
#include "tests/support/gemini_mock.h"
#include "tests/support/summary_wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(MockAnswer)
Q_DECLARE_METATYPE(QList<MockAnswer>)

namespace {

const QString kFirst = QStringLiteral("gemini-3.6-flash");
const QString kSecond = QStringLiteral("gemini-flash-lite-latest");
// The plus and the slash would change under percent-encoding but the letters of "Secret" would
// not, so a search for that word finds the key in an address in either form.
const QByteArray kKey = "AQ.Secret+Key/42";

// Aborts the whole run when the file can't be opened: an empty result would otherwise be served as
// an empty answer and fail a test far from the cause.
QByteArray data_file(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

// The file goes out as a single piece, so the split into several texts that the tests expect comes
// from the client's reading of the events, not from how they were sent.
MockAnswer stream_of(const QString& file)
{
    MockAnswer answer;
    answer.pieces = {data_file(file)};
    return answer;
}

// The service's error envelope of `file` as the one event of a 200 stream,
// before any text.
MockAnswer error_event(const QString& file)
{
    MockAnswer answer;
    // An event's data line ends at the first line break, so the envelope is written compact, on
    // one line. The blank line after it ends the event.
    answer.pieces = {"data: " + QJsonDocument::fromJson(data_file(file)).toJson(QJsonDocument::Compact) + "\r\n\r\n"};
    return answer;
}

// The same envelope as the plain body of an answer that already fails by its HTTP status.
MockAnswer error_status(const QString& file, int status, const QByteArray& reason)
{
    return MockAnswer{status, reason, data_file(file)};
}

// The pieces handed on, from whatever thread.
class Pieces {
public:
    void add(const QString& piece)
    {
        QMutexLocker lock(&mutex_);
        pieces_ << piece;
    }
    QStringList all() const
    {
        // The copy is made under the lock, so the caller can read it while another thread still
        // adds.
        QMutexLocker lock(&mutex_);
        return pieces_;
    }

private:
    // Mutable so that the const all() can lock it.
    mutable QMutex mutex_;
    QStringList pieces_;
};

// What one run of explain() left behind. After a failure the explanation keeps its default value
// and error holds the message; pieces is filled in both cases.
struct Outcome {
    Explanation explanation;
    QString error;
    QStringList pieces;
};

// A missing member at any step gives an empty object, so an empty result means that no thinking
// setting was sent.
QJsonObject thinking_sent(const MockRequest& request)
{
    return QJsonDocument::fromJson(request.body)
        .object()
        .value(QStringLiteral("generationConfig"))
        .toObject()
        .value(QStringLiteral("thinkingConfig"))
        .toObject();
}

// A request's news as lines, in the order it came.
QStringList* note_news(SummaryRequest* request, QObject* context)
{
    // The list lives as long as the context: its destroyed signal deletes it. A caller must not
    // use the pointer, or a reference made from it, after the context is gone.
    auto* news = new QStringList;
    QObject::connect(context, &QObject::destroyed, [news] { delete news; });
    QObject::connect(request, &SummaryRequest::text_arrived, context, [news](const QString& p) { *news << "text: " + p; });
    QObject::connect(request, &SummaryRequest::status_changed, context,
                     [news](const QString& l) { *news << "status: " + l; });
    QObject::connect(request, &SummaryRequest::finished, context,
                     [news](const Explanation& e) { *news << "finished: " + e.text; });
    QObject::connect(request, &SummaryRequest::failed, context, [news](const QString& m) { *news << "failed: " + m; });
    return news;
}

} // namespace

class TestGeminiProvider : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    TestCertificates certs_;
    std::unique_ptr<GeminiMock> mock_;
    QString image_;
    SummarySettings settings_;

    // Blocks until explain_image() returns or throws, and turns a QuillmereError into
    // Outcome::error, so that tests can compare failures like any other value. Any other exception
    // passes through and fails the test.
    Outcome explain(const SummaryHooks& hooks = {}, const std::function<void(const QString&)>& on_status = {})
    {
        Outcome outcome;
        Pieces pieces;
        try {
            outcome.explanation =
                explain_image(image_, settings_, hooks, [&](const QString& p) { pieces.add(p); }, on_status);
        } catch (const QuillmereError& e) {
            outcome.error = e.message();
        }
        // Read after the try block, so pieces handed on before a failure are reported too; the
        // tests of failures rely on this to see that there were none.
        outcome.pieces = pieces.all();
        return outcome;
    }

private slots:
    // Makes what all tests share. init() needs the certificates before it can start a server.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QString error;
        QVERIFY2(make_test_certificates(dir_.path(), &certs_, &error), qPrintable(error));
        image_ = dir_.filePath(QStringLiteral("shot.png"));
        QFile file(image_);
        // Only the first bytes look like a PNG. The answers are scripted and no test here checks
        // the picture that was sent, so a few bytes are enough.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("\x89PNG fake") > 0);
    }

    // Qt Test calls this before each test function and again before each row of a data table, so
    // the list of requests starts empty every time.
    void init()
    {
        mock_ = std::make_unique<GeminiMock>(certs_);
        QVERIFY2(mock_->is_listening(), qPrintable(mock_->error()));
        // Tests change the key, the first model or the thinking setting; starting from defaults
        // keeps that from leaking into the next test.
        settings_ = SummarySettings();
        settings_.api_key = QString::fromLatin1(kKey);
        settings_.base_url = mock_->base_url();
        settings_.ca_bundle_path = certs_.ca_file;
        settings_.first_model = kFirst;
        settings_.fallback_model = kSecond;
    }

    void cleanup() { mock_.reset(); }

    // A row gives the answer of each model, then what must come of it: the pieces as handed on,
    // the final text, whether it is complete, the reason if it was cut, and the models asked in
    // order.
    void answers_data()
    {
        QTest::addColumn<MockAnswer>("first");
        QTest::addColumn<MockAnswer>("second");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("cut_reason");
        QTest::addColumn<QStringList>("asked");

        // The second model's answer in rows where it must not be asked.
        const MockAnswer none{404, "Not Found", "{}"};
        const QStringList three = {"- This note says the meeting", " moved to **Friday at 3 pm**.\n- Bring",
                                   " your laptop.\n"};
        // The three pieces joined, without the line feed that ends the last one: pieces are handed
        // on untouched, the final text is trimmed.
        const QString whole = QStringLiteral("- This note says the meeting moved to **Friday at 3 pm**.\n- Bring your laptop.");
        QTest::newRow("pieces in order, complete")
            << stream_of("stream-success.sse") << none << three << whole << true << QString() << QStringList{kFirst};
        // Each byte is a piece of its own, so lines and events reach the client in fragments. The
        // result must equal that of the row above, which means that nothing is handed on before
        // its event is whole.
        QTest::newRow("LF, read a byte at a time") << [&] {
            MockAnswer a;
            for (char c : data_file("stream-success-lf.sse"))
                a.pieces << QByteArray(1, c);
            return a;
        }() << none << three << whole << true << QString() << QStringList{kFirst};
        // Once a piece has been handed on the reader has seen it, so a second model's answer can't
        // replace it. The two pieces stay as the text, with complete false and the 503 as the
        // reason.
        QTest::newRow("error after text: kept, cut, no fall-back")
            << stream_of("stream-error-midway.sse") << none << QStringList{"- This note says", " the meeting moved"}
            << "- This note says the meeting moved" << false << "the service stopped (503)" << QStringList{kFirst};
        // The connection ends in good order here; only the absent finishReason tells that the
        // answer is not whole.
        QTest::newRow("no finishReason: cut")
            << stream_of("stream-cut-no-finish.sse") << none << QStringList{"- This note says", " the meeting moved"}
            << "- This note says the meeting moved" << false
            << "the connection ended before the answer was complete" << QStringList{kFirst};
        QTest::newRow("MAX_TOKENS: cut") << stream_of("stream-max-tokens.sse") << none
                                         << QStringList{"- This note lists twelve steps:", " first, open the"}
                                         << "- This note lists twelve steps: first, open the" << false
                                         << "the service stopped its answer because it reached its length limit "
                                            "(MAX_TOKENS)"
                                         << QStringList{kFirst};
        QTest::newRow("error status before text: fall-back")
            << MockAnswer{503, "Service Unavailable", data_file("error-503-overloaded.json")}
            << stream_of("stream-success.sse") << three << whole << true << QString() << QStringList{kFirst, kSecond};
        // As a whole answer says it: the reason is the explanation, and the
        // fall-back would read the same picture.
        const QString refused = user_text::picture_refused(
            QStringLiteral("because the content is of a kind it does not handle (PROHIBITED_CONTENT)"));
        // A refusal counts as a complete answer: its words are both the only piece and the text.
        // The second model has a good stream ready, so a wrong fall-back would show in the text as
        // well as in the models asked.
        QTest::newRow("refused picture: said in words, no fall-back")
            << stream_of("stream-prompt-blocked.sse") << stream_of("stream-success.sse") << QStringList{refused}
            << refused << true << QString() << QStringList{kFirst};
        const QString withheld = user_text::answer_withheld(
            QStringLiteral("because its safety filter judged the content harmful (SAFETY)"));
        // The candidate carries a finishReason but no content. As no text came before it, the
        // reason put into words becomes the answer, not a cut.
        QTest::newRow("stopped before text: said in words, no fall-back")
            << MockAnswer{200, "OK", {}, false, 0, 0, false, {R"(data: {"candidates":[{"finishReason":"SAFETY"}]})"
                                                           "\n\n"}}
            << none << QStringList{withheld} << withheld << true << QString() << QStringList{kFirst};
        // The HTTP status is 200, so only the envelope inside the event can tell the client to go
        // on to the second model.
        QTest::newRow("error event before text: fall-back")
            << error_event("error-503-overloaded.json") << stream_of("stream-success.sse") << three << whole << true
            << QString() << QStringList{kFirst, kSecond};
        // A line that starts with a colon is a comment in an event stream, so this one ends
        // without a single event. That is a failure before the first piece, and the second model
        // is asked.
        QTest::newRow("ended before text: fall-back")
            << MockAnswer{200, "OK", {}, false, 0, 0, false, {": nothing\n\n"}} << stream_of("stream-success.sse")
            << three << whole << true << QString() << QStringList{kFirst, kSecond};
        // The empty text column is a mark for answers(), which then takes the expected text from
        // the outcome itself.
        QTest::newRow("the whole answer in one event")
            << MockAnswer{200, "OK", data_file("success.json")} << none
            << QStringList{} // filled in below: the whole text is one piece
            << QString() << true << QString() << QStringList{kFirst};
    }

    void answers()
    {
        QFETCH(MockAnswer, first);
        QFETCH(MockAnswer, second);
        QFETCH(QStringList, pieces);
        QFETCH(QString, text);
        QFETCH(bool, complete);
        QFETCH(QString, cut_reason);
        QFETCH(QStringList, asked);

        mock_->set_answer(kFirst, first);
        mock_->set_answer(kSecond, second);
        const Outcome outcome = explain();
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        // The fetched values are local copies, so they can be replaced. What this row really
        // checks is that there is exactly one piece, that it is not blank, and that the final text
        // is that piece trimmed.
        if (text.isEmpty()) { // the whole answer, as one piece
            QCOMPARE(outcome.pieces.size(), 1);
            text = outcome.pieces.first().trimmed();
            pieces = outcome.pieces;
            QVERIFY(!text.isEmpty());
        }
        QCOMPARE(outcome.pieces, pieces);
        QCOMPARE(outcome.explanation.text, text);
        QCOMPARE(outcome.explanation.complete, complete);
        QCOMPARE(outcome.explanation.cut_reason, cut_reason);
        QStringList models;
        // Every request is checked, the fall-back's too: each must use the stream method, carry
        // the key in its header and ask for the low thinking level, which is what the default
        // settings give.
        for (const MockRequest& r : mock_->requests()) {
            models << r.model();
            QVERIFY(r.is_stream());
            QVERIFY2(r.target.endsWith("?alt=sse"), r.target.constData());
            // The key travels in the header only.
            QCOMPARE(r.header("x-goog-api-key"), kKey);
            QVERIFY(!r.target.contains("key="));
            QVERIFY(!r.target.contains("Secret"));
            QCOMPARE(thinking_sent(r).value(QStringLiteral("thinkingLevel")).toString(), QStringLiteral("low"));
        }
        // Compares order and number at once, so a repeated request or an unwanted fall-back fails
        // here.
        QCOMPARE(models, asked);
    }

    // A failure before the first piece follows the rules of a whole request
    // (summary/service_verdict.h), whether it came as the status of the
    // answer or as the service's error event at the start of a 200 stream.
    void rules_before_the_first_piece_data()
    {
        // Each list holds a model's answers in the order they are to be given: {minute, ok}
        // refuses the first request and answers the second.
        QTest::addColumn<QList<MockAnswer>>("first");
        QTest::addColumn<QList<MockAnswer>>("second");
        QTest::addColumn<QStringList>("asked");
        // Waits in milliseconds, in the order they were asked for; empty when the chain must go on
        // at once or stop.
        QTest::addColumn<QList<qint64>>("waits");
        QTest::addColumn<bool>("answered");
        // The first line must begin the message; what follows the first line feed may stand
        // anywhere in it. Empty for rows that end with an answer.
        QTest::addColumn<QString>("error_start"); // of the failure

        const MockAnswer ok = stream_of("stream-success.sse");
        const QString key_refused = user_text::key_refused(QString());
        const QStringList once{kFirst};
        const QStringList both{kFirst, kSecond};
        // Builds the six rows below twice, once for each way a failure can arrive, with the same
        // expectations. With the single row after the loop that makes thirteen.
        for (const bool as_event : {false, true}) {
            // As an event the status and reason are dropped, since the stream itself is a 200. The
            // verdict then has to come from the envelope alone.
            const auto failure = [as_event](const QString& file, int status, const QByteArray& reason) {
                return as_event ? error_event(file) : error_status(file, status, reason);
            };
            const char* const how = as_event ? "event" : "status";
            const MockAnswer invalid = failure("error-400-api-key-invalid.json", 400, "Bad Request");
            const MockAnswer denied = failure("error-403-permission-denied.json", 403, "Forbidden");
            const MockAnswer minute = failure("error-429-per-minute.json", 429, "Too Many Requests");
            const MockAnswer day = failure("error-429-per-day.json", 429, "Too Many Requests");
            const MockAnswer busy = failure("error-503-overloaded.json", 503, "Service Unavailable");
            QTest::addRow("%s: key refused, one request", how)
                << QList{invalid} << QList{ok} << once << QList<qint64>{} << false << key_refused;
            QTest::addRow("%s: 403 PERMISSION_DENIED, one request", how)
                << QList{denied} << QList{ok} << once << QList<qint64>{} << false << key_refused;
            // The refusal asks for six seconds, so one wait of 6000 ms is expected, and then the
            // same model again, not the second one.
            QTest::addRow("%s: per minute, waited, the same model", how)
                << QList{minute, ok} << QList{ok} << QStringList{kFirst, kFirst} << QList<qint64>{6000} << true
                << QString();
            QTest::addRow("%s: per day, the fall-back at once", how)
                << QList{day} << QList{ok} << both << QList<qint64>{} << true << QString();
            // The message has to open with the first model's used-up quota, although the last
            // failure was the second model's 503.
            QTest::addRow("%s: per day, the fall-back fails too", how)
                << QList{day} << QList{busy} << both << QList<qint64>{} << false
                << QStringLiteral("The daily quota of %1 is used up").arg(kFirst);
            // The expected text has two lines: "Both models failed." must open the message, and
            // the first model's name with its 503 must follow somewhere in it.
            QTest::addRow("%s: 503 on both", how)
                << QList{busy} << QList{busy} << both << QList<qint64>{} << false
                << QStringLiteral("Both models failed.\n%1 error: 503").arg(kFirst);
        }
        // The status alone is not proof of a refused key. Without the service's JSON envelope the
        // 403 is treated as a failure of this model, and the second one is asked.
        QTest::newRow("403 without the service's envelope: not the key")
            << QList{MockAnswer{403, "Forbidden", "<html>not here</html>"}} << QList{ok} << both << QList<qint64>{}
            << true << QString();
    }
    void rules_before_the_first_piece()
    {
        QFETCH(QList<MockAnswer>, first);
        QFETCH(QList<MockAnswer>, second);
        QFETCH(QStringList, asked);
        QFETCH(QList<qint64>, waits);
        QFETCH(bool, answered);
        QFETCH(QString, error_start);
        mock_->set_answers(kFirst, first);
        mock_->set_answers(kSecond, second);
        QStringList statuses;
        QList<qint64> waited;
        SummaryHooks hooks;
        // Stands in for the real wait: it notes the time asked for and reports it as over at once,
        // so a row with a six-second wait costs no time.
        hooks.wait = [&](std::chrono::milliseconds d, const std::function<void(bool)>& done) {
            waited << d.count();
            done(true);
        };

        const Outcome outcome = explain(hooks, [&](const QString& line) { statuses << line; });
        QStringList models;
        for (const MockRequest& r : mock_->requests())
            models << r.model();
        QCOMPARE(models, asked);
        QCOMPARE(waited, waits);
        // The user must be told of the wait. 6000 ms are shown as 6 seconds.
        if (!waits.isEmpty())
            QCOMPARE(statuses.value(0), user_text::rate_limit_wait(6));
        QCOMPARE(outcome.explanation.complete && !outcome.explanation.text.isEmpty(), answered);
        // For an answered row error_start is empty and every string starts with it, so there the
        // second half does the work: the error must be empty exactly when an answer is expected.
        QVERIFY2(outcome.error.startsWith(error_start.section(u'\n', 0, 0)) && outcome.error.isEmpty() == answered,
                 qPrintable(outcome.error));
        // With only one line in error_start this section is empty and the check holds by itself;
        // it matters for the two-line message.
        QVERIFY2(outcome.error.contains(error_start.section(u'\n', 1)), qPrintable(outcome.error));
        QVERIFY2(!outcome.error.contains(QStringLiteral("Secret")), qPrintable(outcome.error));
        // A failed request must not have shown any text first.
        if (!answered)
            QVERIFY(outcome.pieces.isEmpty());
    }

    // A model that refuses the thinking setting is asked once more without
    // it, and from then on without it.
    void thinking_refused_then_remembered()
    {
        const QString model = QStringLiteral("gemini-4.2-flash"); // only here: the run remembers
        settings_.first_model = model;
        mock_->set_answer(model, stream_of("stream-success.sse"));
        // This answer is for requests that carry the thinking setting; the stream set above is for
        // those without it.
        mock_->set_thinking_refusal(model, MockAnswer{400, "Bad Request",
                                                      data_file("error-400-thinking-not-supported.json")});
        const Outcome first = explain();
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QVERIFY(first.explanation.complete);
        QVERIFY(explain().explanation.complete);
        const QList<MockRequest> requests = mock_->requests();
        // The first explain() makes two requests, one refused with the setting and one answered
        // without it. The second explain() makes just one, as the refusal is remembered.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(thinking_sent(requests[0]).value(QStringLiteral("thinkingLevel")).toString(), QStringLiteral("low"));
        for (const MockRequest& r : requests) {
            QCOMPARE(r.model(), model);
            // Skips the first request by its address. This works because the list is const, so the
            // index gives the element itself and not one of a detached copy.
            if (&r != &requests[0])
                QVERIFY(!r.body.contains("thinkingConfig"));
        }
    }

    // With "model" as the setting, the level is left to the model and the request says nothing
    // about it.
    void settings_choice_sends_nothing()
    {
        settings_.thinking = QStringLiteral("model");
        mock_->set_answer(kFirst, stream_of("stream-success.sse"));
        QVERIFY(explain().explanation.complete);
        QVERIFY(thinking_sent(mock_->requests().first()).isEmpty());
        // thinking_sent() would also be empty for an empty generationConfig, so the raw body is
        // searched to show that the whole member is left out.
        QVERIFY(!mock_->requests().first().body.contains("generationConfig"));
    }

    // A server without the stream method: asked whole, and whole from then on.
    void no_stream_method()
    {
        mock_->set_streaming(false);
        mock_->set_answer(kFirst, MockAnswer{200, "OK", data_file("success.json")});
        const Outcome first = explain();
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QVERIFY(first.explanation.complete);
        // An answer read whole is still handed on as a piece, so a caller that shows only pieces
        // misses nothing.
        QCOMPARE(first.pieces, QStringList{first.explanation.text});
        const Outcome second = explain();
        QCOMPARE(second.explanation.text, first.explanation.text);
        const QList<MockRequest> requests = mock_->requests();
        QCOMPARE(requests.size(), 3);
        QVERIFY(requests[0].is_stream());
        QVERIFY(!requests[1].is_stream());
        QVERIFY(!requests[2].is_stream());
    }

    // The stream method's 404 that names the model is the model's, not the
    // method's: the fall-back is asked, still streaming.
    void unknown_model_is_not_a_missing_method()
    {
        mock_->set_answer(kFirst, MockAnswer{404, "Not Found", data_file("error-404-model-not-found.json")});
        mock_->set_answer(kSecond, stream_of("stream-success.sse"));
        const Outcome outcome = explain();
        QVERIFY(outcome.explanation.complete);
        const QList<MockRequest> requests = mock_->requests();
        QCOMPARE(requests.size(), 2);
        // Taking this 404 for a missing method would show here as a request that does not stream.
        QVERIFY(requests[1].is_stream());
    }

    // The first piece is handed on while the stand-in still holds the rest.
    void first_piece_before_the_rest()
    {
        MockAnswer held;
        held.pieces = stream_pieces({"First.", " Second.", " Third."});
        // Pieces from index 1 on are held until release(), so only "First." can arrive before it.
        held.hold_from = 1;
        mock_->set_answer(kFirst, held);
        ModelChain chain(image_, settings_, ModelChain::Reading::Streamed);
        QStringList pieces;
        // Connected before start(), so no piece can be missed.
        connect(&chain, &ModelChain::text_arrived, this, [&](const QString& p) { pieces << p; });
        QSignalSpy finished(&chain, &ModelChain::finished);
        chain.start();
        // A client that gathered the answer before handing it on would wait here until the time
        // runs out, as the rest is not sent yet.
        QTRY_COMPARE_WITH_TIMEOUT(pieces, QStringList{"First."}, 30000);
        mock_->release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(pieces, (QStringList{"First.", " Second.", " Third."}));
        const Explanation result = finished[0][0].value<Explanation>();
        QCOMPARE(result.text, QStringLiteral("First. Second. Third."));
        QVERIFY(result.complete);
        QCOMPARE(result.model, QStringLiteral("gemini-3.6-flash"));
    }

    // A request's news arrives by signal on the UI thread, in order, never
    // from inside ask(): the first piece while the stand-in holds the rest.
    void provider_request_signals_on_the_ui_thread()
    {
        MockAnswer held;
        held.pieces = stream_pieces({"First.", " Second."});
        held.hold_from = 1;
        mock_->set_answer(kFirst, held);
        GeminiProvider provider([this] { return settings_; });
        QStringList news;
        bool off_thread = false;
        // Declared after the provider, so it is destroyed first, while the provider still exists.
        QObject owner;
        SummaryRequest* request = provider.ask(image_, &owner);
        const auto note = [&](const QString& what) {
            off_thread = off_thread || QThread::currentThread() != thread();
            news << what;
        };
        // Connected only after ask() has returned. News emitted from inside ask() would be lost,
        // and the full list compared below would then lack a line.
        connect(request, &SummaryRequest::text_arrived, this, [&](const QString& piece) { note("text: " + piece); });
        connect(request, &SummaryRequest::finished, this, [&](const Explanation& e) {
            note(QStringLiteral("finished: %1 %2").arg(e.text).arg(e.complete));
        });
        connect(request, &SummaryRequest::failed, this, [&](const QString& m) { note("failed: " + m); });
        QTRY_COMPARE_WITH_TIMEOUT(news, QStringList{"text: First."}, 30000);
        mock_->release();
        QTRY_COMPARE_WITH_TIMEOUT(news.size(), 3, 30000);
        // The two blanks in "text:  Second." are one from the prefix and one from the piece. The
        // closing 1 is the complete flag, printed as a number.
        QCOMPARE(news, (QStringList{"text: First.", "text:  Second.", "finished: First. Second. 1"}));
        QVERIFY(!off_thread);
    }

    // A cancel ends the request where it stands: the reply in flight is
    // aborted, the wait before asking again stops. Nothing more is emitted,
    // and no thread waited meanwhile.
    void cancel_ends_the_request_data()
    {
        QTest::addColumn<bool>("in_wait");
        QTest::newRow("during an exchange") << false;
        QTest::newRow("during a rate-limit wait") << true;
    }
    void cancel_ends_the_request()
    {
        QFETCH(bool, in_wait);
        MockAnswer held;
        held.pieces = stream_pieces({"First.", " Second."});
        held.hold_from = 1;
        // The 429 brings the request into its wait before asking again; the held stream keeps it
        // in the middle of an exchange after one piece.
        const MockAnswer first =
            in_wait ? error_status("error-429-per-minute.json", 429, "Too Many Requests") : held;
        // The second answer is meant for the next request. A cancelled request that asked again
        // would take it and be counted at the end.
        mock_->set_answers(kFirst, {first, stream_of("stream-success.sse")});
        GeminiProvider provider([this] { return settings_; });
        QObject owner;
        SummaryRequest* request = provider.ask(image_, &owner);
        // A reference to the live list, not a copy: lines that arrive after the cancel show up in
        // it.
        const QStringList& news = *note_news(request, &owner);

        const QStringList before{in_wait ? "status: " + user_text::rate_limit_wait(6) : QStringLiteral("text: First.")};
        QTRY_COMPARE_WITH_TIMEOUT(news, before, 30000);
        // Found by its object name, which must stay as it is for this test. The timer exists in
        // both rows but runs only during the wait.
        auto* wait = request->findChild<QTimer*>(QStringLiteral("retry wait"));
        QVERIFY(wait);
        QCOMPARE(wait->isActive(), in_wait);
        QTRY_COMPARE(busy_worker_threads(), 0); // the image is read; nobody waits for the answer or the time
        request->cancel();
        // Checked without turning the event loop, so cancel() itself has to stop the timer before
        // it returns.
        QVERIFY(!wait->isActive());
        // Lets the held rest go. If the reply were still being read, "Second." would now be added
        // to the news.
        mock_->release();

        // The next request goes through the same stand-in and network thread
        // to its end; the cancelled one said nothing meanwhile, nor asked again.
        SummaryRequest* next = provider.ask(image_, &owner);
        QSignalSpy next_finished(next, &SummaryRequest::finished);
        QTRY_COMPARE_WITH_TIMEOUT(next_finished.size(), 1, 30000);
        QCOMPARE(news, before);
        // One request from the cancelled call and one from the next.
        QCOMPARE(mock_->request_count(), 2);
    }

    // Hundreds of pieces at once: each in order, all before the end, which
    // comes once.
    void fast_stream_keeps_its_order()
    {
        QList<QByteArray> words;
        QStringList expected;
        QString whole;
        for (int i = 0; i < 400; ++i) {
            words << " w" + QByteArray::number(i);
            expected << "text:  w" + QString::number(i);
            whole += " w" + QString::number(i);
        }
        // Each piece keeps its leading blank, while the final text is trimmed and starts with
        // "w0".
        expected << "finished: " + whole.trimmed();
        MockAnswer fast;
        fast.pieces = {stream_pieces(words).join()}; // one write: the client reads many events at a time
        mock_->set_answer(kFirst, fast);
        GeminiProvider provider([this] { return settings_; });
        QObject owner;
        SummaryRequest* request = provider.ask(image_, &owner);
        const QStringList& news = *note_news(request, &owner);
        // Stops at the first line that is not a piece, whatever it is, so a failure shows in the
        // comparison below and not as a time-out.
        QTRY_VERIFY_WITH_TIMEOUT(!news.isEmpty() && !news.last().startsWith(QStringLiteral("text: ")), 30000);
        QCOMPARE(news, expected);
    }

    // While the key store has yet to answer, a request says so and sends
    // nothing; once it has, the request goes with the settings then in force.
    void request_waits_for_the_key_store()
    {
        mock_->set_answer(kFirst, stream_of("stream-success.sse"));
        bool pending = true;
        const QString line = QStringLiteral("Waiting for the key store\u2026");
        // The second function tells whether the provider must hold requests back: a line to show
        // while it must, nothing once requests may go.
        GeminiProvider provider([this] { return settings_; },
                                [&]() -> std::optional<QString> { return pending ? std::optional(line) : std::nullopt; });
        QObject owner;
        SummaryRequest* request = provider.ask(image_, &owner);
        QSignalSpy status(request, &SummaryRequest::status_changed);
        QSignalSpy finished(request, &SummaryRequest::finished);
        QTRY_COMPARE(status.size(), 1);
        QCOMPARE(status[0][0].toString(), line);
        provider.resume(); // still pending: nothing goes
        QCOMPARE(mock_->request_count(), 0);
        // Changing the flag is not enough; resume() is what makes the provider look again and send
        // the waiting request.
        pending = false;
        provider.resume();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(finished[0][0].value<Explanation>().complete);
        // Two calls of resume() must still lead to a single request.
        QCOMPARE(mock_->request_count(), 1);
    }

    // No explanation: one failure, its message for the user.
    void request_failure_is_one_message()
    {
        settings_.api_key.clear();
        // The settings are fetched through the function, so the key cleared above is what the
        // provider sees.
        GeminiProvider provider([this] { return settings_; });
        QObject owner;
        SummaryRequest* request = provider.ask(image_, &owner);
        QSignalSpy failed(request, &SummaryRequest::failed);
        QSignalSpy finished(request, &SummaryRequest::finished);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        QCOMPARE(failed[0][0].toString(), user_text::kApiKeyMissing);
        QCOMPARE(finished.size(), 0);
        // The missing key is found before anything is sent.
        QCOMPARE(mock_->request_count(), 0);
    }
};

// Runs with an event loop, which the signals and the network need, but without a display.
QTEST_GUILESS_MAIN(TestGeminiProvider)
#include "test_gemini_provider.moc"
