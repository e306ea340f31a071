// The streamed explanation against the local HTTPS stand-in: pieces handed on
// as they arrive, cut answers kept and marked, the fall-back only before the
// first piece, the thinking setting and its refusal, and a server that
// streams nothing.

#include "core/error.h"
#include "summary/gemini_provider.h"
#include "tests/support/gemini_mock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

Q_DECLARE_METATYPE(MockAnswer)

namespace {

const QString kFirst = QStringLiteral("gemini-3.6-flash");
const QString kSecond = QStringLiteral("gemini-flash-lite-latest");
const QByteArray kKey = "AQ.Secret+Key/42";

QByteArray data_file(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

MockAnswer stream_of(const QString& file)
{
    MockAnswer answer;
    answer.pieces = {data_file(file)};
    return answer;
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
        QMutexLocker lock(&mutex_);
        return pieces_;
    }

private:
    mutable QMutex mutex_;
    QStringList pieces_;
};

struct Outcome {
    Explanation explanation;
    QString error;
    QStringList pieces;
};

QJsonObject thinking_sent(const MockRequest& request)
{
    return QJsonDocument::fromJson(request.body)
        .object()
        .value(QStringLiteral("generationConfig"))
        .toObject()
        .value(QStringLiteral("thinkingConfig"))
        .toObject();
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

    Outcome explain()
    {
        Outcome outcome;
        Pieces pieces;
        try {
            outcome.explanation = explain_image(image_, settings_, [&](const QString& p) { pieces.add(p); });
        } catch (const QuillmereError& e) {
            outcome.error = e.message();
        }
        outcome.pieces = pieces.all();
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QString error;
        QVERIFY2(make_test_certificates(dir_.path(), &certs_, &error), qPrintable(error));
        image_ = dir_.filePath(QStringLiteral("shot.png"));
        QFile file(image_);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("\x89PNG fake") > 0);
    }

    void init()
    {
        mock_ = std::make_unique<GeminiMock>(certs_);
        QVERIFY2(mock_->is_listening(), qPrintable(mock_->error()));
        settings_ = SummarySettings();
        settings_.api_key = QString::fromLatin1(kKey);
        settings_.base_url = mock_->base_url();
        settings_.ca_bundle_path = certs_.ca_file;
        settings_.first_model = kFirst;
        settings_.fallback_model = kSecond;
    }

    void cleanup() { mock_.reset(); }

    void answers_data()
    {
        QTest::addColumn<MockAnswer>("first");
        QTest::addColumn<MockAnswer>("second");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("cut_reason");
        QTest::addColumn<QStringList>("asked");

        const MockAnswer none{404, "Not Found", "{}"};
        const QStringList three = {"- This note says the meeting", " moved to **Friday at 3 pm**.\n- Bring",
                                   " your laptop.\n"};
        const QString whole = QStringLiteral("- This note says the meeting moved to **Friday at 3 pm**.\n- Bring your laptop.");
        QTest::newRow("pieces in order, complete")
            << stream_of("stream-success.sse") << none << three << whole << true << QString() << QStringList{kFirst};
        QTest::newRow("LF, read a byte at a time") << [&] {
            MockAnswer a;
            for (char c : data_file("stream-success-lf.sse"))
                a.pieces << QByteArray(1, c);
            return a;
        }() << none << three << whole << true << QString() << QStringList{kFirst};
        QTest::newRow("error after text: kept, cut, no fall-back")
            << stream_of("stream-error-midway.sse") << none << QStringList{"- This note says", " the meeting moved"}
            << "- This note says the meeting moved" << false << "the service stopped (503)" << QStringList{kFirst};
        QTest::newRow("no finishReason: cut")
            << stream_of("stream-cut-no-finish.sse") << none << QStringList{"- This note says", " the meeting moved"}
            << "- This note says the meeting moved" << false
            << "the connection ended before the answer was complete" << QStringList{kFirst};
        QTest::newRow("MAX_TOKENS: cut") << stream_of("stream-max-tokens.sse") << none
                                         << QStringList{"- This note lists twelve steps:", " first, open the"}
                                         << "- This note lists twelve steps: first, open the" << false
                                         << "the answer reached its length limit" << QStringList{kFirst};
        QTest::newRow("error status before text: fall-back")
            << MockAnswer{503, "Service Unavailable", data_file("error-503-overloaded.json")}
            << stream_of("stream-success.sse") << three << whole << true << QString() << QStringList{kFirst, kSecond};
        QTest::newRow("refused picture before text: fall-back")
            << stream_of("stream-prompt-blocked.sse") << stream_of("stream-success.sse") << three << whole << true
            << QString() << QStringList{kFirst, kSecond};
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
        QCOMPARE(models, asked);
    }

    void both_fail_before_text()
    {
        mock_->set_answer(kFirst, stream_of("stream-prompt-blocked.sse"));
        mock_->set_answer(kSecond, MockAnswer{503, "Service Unavailable", data_file("error-503-overloaded.json")});
        const Outcome outcome = explain();
        QVERIFY(outcome.error.startsWith(QStringLiteral("Both models failed.")));
        QVERIFY2(outcome.error.contains(QStringLiteral("PROHIBITED_CONTENT")), qPrintable(outcome.error));
        QVERIFY(outcome.pieces.isEmpty());
    }

    // A model that refuses the thinking setting is asked once more without
    // it, and from then on without it.
    void thinking_refused_then_remembered()
    {
        const QString model = QStringLiteral("gemini-4.2-flash"); // only here: the run remembers
        settings_.first_model = model;
        mock_->set_answer(model, stream_of("stream-success.sse"));
        mock_->set_thinking_refusal(model, MockAnswer{400, "Bad Request",
                                                      data_file("error-400-thinking-not-supported.json")});
        const Outcome first = explain();
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QVERIFY(first.explanation.complete);
        QVERIFY(explain().explanation.complete);
        const QList<MockRequest> requests = mock_->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(thinking_sent(requests[0]).value(QStringLiteral("thinkingLevel")).toString(), QStringLiteral("low"));
        for (const MockRequest& r : requests) {
            QCOMPARE(r.model(), model);
            if (&r != &requests[0])
                QVERIFY(!r.body.contains("thinkingConfig"));
        }
    }

    void settings_choice_sends_nothing()
    {
        settings_.thinking = QStringLiteral("model");
        mock_->set_answer(kFirst, stream_of("stream-success.sse"));
        QVERIFY(explain().explanation.complete);
        QVERIFY(thinking_sent(mock_->requests().first()).isEmpty());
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
        QVERIFY(requests[1].is_stream());
    }

    // The first piece is handed on while the stand-in still holds the rest.
    void first_piece_before_the_rest()
    {
        MockAnswer held;
        held.pieces = stream_pieces({"First.", " Second.", " Third."});
        held.hold_from = 1;
        mock_->set_answer(kFirst, held);
        Pieces pieces;
        Explanation result;
        std::thread job([&] { result = explain_image(image_, settings_, [&](const QString& p) { pieces.add(p); }); });
        QTRY_COMPARE_WITH_TIMEOUT(pieces.all(), QStringList{"First."}, 30000);
        mock_->release();
        job.join();
        QCOMPARE(pieces.all(), (QStringList{"First.", " Second.", " Third."}));
        QCOMPARE(result.text, QStringLiteral("First. Second. Third."));
        QVERIFY(result.complete);
        QCOMPARE(result.model, QStringLiteral("gemini-3.6-flash"));
    }
};

QTEST_GUILESS_MAIN(TestGeminiProvider)
#include "test_gemini_provider.moc"
