// The whole request against a local HTTPS stand-in of the Gemini API, with
// certificates made for the run and verification on.

#include "core/error.h"
#include "summary/model_names.h"
#include "summary/gemini_request.h"
#include "summary/gemini_summary.h"
#include "summary/model_chain.h"
#include "summary/service_verdict.h"
#include "summary/summary_texts.h"
#include "tests/support/gemini_mock.h"
#include "tests/support/summary_wait.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>

Q_DECLARE_METATYPE(MockAnswer)
Q_DECLARE_METATYPE(QList<MockAnswer>)

namespace {

const QString kFlash = QStringLiteral("gemini-flash-latest");
const QString kLite = QStringLiteral("gemini-flash-lite-latest");
// Characters that URL encoding changes, so masking must catch both forms.
const QByteArray kKey = "AIza+Sy/Secret=Key";

QByteArray data_file(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

MockAnswer answer_from(const QString& file, int status = 200, const QByteArray& reason = "OK")
{
    return MockAnswer{status, reason, data_file(file)};
}

// What the call writes to standard output (file descriptor 1) meanwhile.
class StdoutCapture {
public:
    StdoutCapture()
    {
        file_.open();
        std::fflush(stdout);
        saved_ = dup(1);
        dup2(file_.handle(), 1);
    }
    ~StdoutCapture() { restore(); }
    QString text()
    {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

struct Outcome {
    QString text;
    QString model; // the one that answered
    QString error;
    QString out; // standard output
};

Outcome summarize(const QString& image, const SummarySettings& settings, const SummaryHooks& hooks = {},
                  const std::function<void(const QString&)>& on_status = {})
{
    Outcome outcome;
    StdoutCapture capture;
    try {
        const SummaryResult result = summarize_image(image, settings, hooks, on_status);
        outcome.text = result.text;
        outcome.model = result.model;
    } catch (const QuillmereError& e) {
        outcome.error = e.message();
    }
    outcome.out = capture.text();
    return outcome;
}

// Hooks that note the status lines and waits instead of waiting.
struct NotedHooks {
    QStringList statuses;
    QList<qint64> waits_ms;
    bool interrupt = false; // the wait is interrupted, as at Exit
    qint64 clock_step_ms = 0; // each look at the clock: this much later
    qint64 now_ms = 0;

    std::function<void(const QString&)> status()
    {
        return [this](const QString& line) { statuses << line; };
    }
    SummaryHooks hooks()
    {
        SummaryHooks h;
        h.wait = [this](std::chrono::milliseconds d, const std::function<void(bool)>& done) {
            waits_ms << d.count();
            done(!interrupt);
        };
        h.clock_ms = [this] { return now_ms += clock_step_ms; };
        h.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(20, 0), Qt::UTC); };
        return h;
    }
};

QString fallback_line(const QString& error)
{
    return QStringLiteral("→ gemini-flash-latest failed: %1. Trying gemini-flash-lite-latest…\n").arg(error);
}

QStringList models_asked(const GeminiMock& mock)
{
    QStringList models;
    for (const MockRequest& r : mock.requests())
        models << r.model();
    return models;
}

} // namespace

// No raw strings below: moc 6.4 misreads them.
class TestGeminiSummary : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    TestCertificates certs_;
    TestCertificates other_certs_; // a CA that the client does not trust
    std::unique_ptr<GeminiMock> mock_;
    QString image_;
    QByteArray image_bytes_;
    SummarySettings settings_; // the mock's address and CA, the key kKey

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QString error;
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("trusted")));
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("other")));
        QVERIFY2(make_test_certificates(dir_.filePath(QStringLiteral("trusted")), &certs_, &error), qPrintable(error));
        QVERIFY2(make_test_certificates(dir_.filePath(QStringLiteral("other")), &other_certs_, &error),
                 qPrintable(error));

        // Every byte value, so Base64 and JSON escaping are both put to the test.
        image_bytes_ = QByteArray(3001, Qt::Uninitialized);
        for (qsizetype i = 0; i < image_bytes_.size(); ++i)
            image_bytes_[i] = char(i * 7 % 256);
        image_ = dir_.filePath(QStringLiteral("screenshot_20250101_120000.png"));
        QFile file(image_);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image_bytes_) == image_bytes_.size());
    }

    void init()
    {
        mock_ = std::make_unique<GeminiMock>(certs_);
        QVERIFY2(mock_->is_listening(), qPrintable(mock_->error()));
        settings_ = SummarySettings();
        settings_.api_key = QString::fromLatin1(kKey);
        settings_.base_url = mock_->base_url();
        settings_.ca_bundle_path = certs_.ca_file;
        mock_->set_expected_key(kKey);
    }

    void cleanup()
    {
        QCOMPARE(mock_->key_leaks(), 0);
        mock_.reset();
    }

    void request_is_exact()
    {
        mock_->set_answer(kFlash, answer_from(QStringLiteral("success.json")));
        const Outcome outcome = summarize(image_, settings_);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.text,
                 QStringLiteral("- This note says the meeting moved to **Friday at 3 pm**.\n- Bring your laptop."));
        QCOMPARE(outcome.out, QString());

        QCOMPARE(mock_->request_count(), 1);
        const MockRequest request = mock_->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1beta/models/gemini-flash-latest:generateContent"));
        QVERIFY(request.header("Content-Type").startsWith("application/json"));
        QCOMPARE(request.header("x-goog-api-key"), kKey);

        // Member order and values read from the raw bytes.
        const QByteArray& body = request.body;
        const QByteArray head =
            "{\"contents\":[{\"role\":\"user\",\"parts\":[{\"inline_data\":{\"mime_type\":\"image/png\",\"data\":\"";
        QVERIFY(body.startsWith(head));
        const qsizetype data_start = body.indexOf("\"data\":\"") + 8;
        const qsizetype data_end = body.indexOf('"', data_start);
        QCOMPARE(QByteArray::fromBase64(body.mid(data_start, data_end - data_start),
                                        QByteArray::AbortOnBase64DecodingErrors),
                 image_bytes_);
        QCOMPARE(body.mid(data_start, data_end - data_start), image_bytes_.toBase64());
        const QByteArray tail = body.mid(data_end);
        const QByteArray between = "\"}},{\"text\":\"";
        // The least thinking the default alias takes.
        const QByteArray end = "\"}]}],\"generationConfig\":{\"thinkingConfig\":{\"thinkingLevel\":\"low\"}}}";
        QVERIFY2(tail.startsWith(between) && tail.endsWith(end), tail);
        const QByteArray prompt_json = tail.mid(between.size() - 1, tail.size() - between.size() - end.size() + 2);
        QCOMPARE(nlohmann::json::parse(prompt_json).get<std::string>(),
                 data_file(QStringLiteral("prompt.txt")).toStdString());
    }

    void answers_data()
    {
        QTest::addColumn<MockAnswer>("flash");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("flash_error"); // empty: no fall-back; "*": ours, any wording
        const MockAnswer pro_success = answer_from(QStringLiteral("success-two-parts.json"));
        const QString from_pro = QStringLiteral("First part.\nSecond part.");
        const auto error_of = [](const MockAnswer& a) { return status_error_text(a.status, a.reason, a.body); };

        QTest::newRow("two parts") << pro_success << from_pro << QString();
        QTest::newRow("no readable text, no special meaning")
            << answer_from(QStringLiteral("no-readable-text.json")) << "No readable text." << QString();
        QTest::newRow("prompt blocked: said in words, no fall-back")
            << answer_from(QStringLiteral("prompt-blocked.json"))
            << user_text::picture_refused(user_text::service_reason_words(QStringLiteral("SAFETY"))) << QString();
        QTest::newRow("candidate without content: said in words, no fall-back")
            << answer_from(QStringLiteral("finish-safety-no-content.json"))
            << user_text::answer_withheld(user_text::service_reason_words(QStringLiteral("SAFETY"))) << QString();
        QTest::newRow("blanks only")
            << MockAnswer{200, "OK", "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\" \\n \"}]}}]}"}
            << "(No response text.)" << QString();
        QTest::newRow("empty candidates") << MockAnswer{200, "OK", "{\"candidates\":[]}"} << from_pro << "*";
        QTest::newRow("null content") << MockAnswer{200, "OK", "{\"candidates\":[{\"content\":null}]}"} << from_pro
                                      << "*";
        QTest::newRow("not JSON") << MockAnswer{200, "OK", "<html>oops</html>"} << from_pro << "*";
        QTest::newRow("201 is no success")
            << MockAnswer{201, "Created", "{\"candidates\":[]}"} << from_pro << "201 Created: {\"candidates\":[]}";
        QTest::newRow("empty reason") << MockAnswer{502, "", "upstream"} << from_pro << "502 : upstream";
        for (const auto& [file, status, reason] :
             {std::tuple{"error-404-model-not-found.json", 404, "Not Found"},
              std::tuple{"error-429-quota.json", 429, "Too Many Requests"},
              std::tuple{"error-503-overloaded.json", 503, "Service Unavailable"}}) {
            const MockAnswer a = answer_from(QString::fromLatin1(file), status, reason);
            QString error = error_of(a);
            if (status == 404)
                error += QLatin1Char('\n') + user_text::model_not_offered(kFlash);
            QTest::newRow(file) << a << from_pro << error;
        }
    }
    void answers()
    {
        QFETCH(MockAnswer, flash);
        QFETCH(QString, text);
        QFETCH(QString, flash_error);
        mock_->set_answer(kFlash, flash);
        mock_->set_answer(kLite, answer_from(QStringLiteral("success-two-parts.json")));

        const Outcome outcome = summarize(image_, settings_);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.text, text);
        if (flash_error.isEmpty()) {
            QCOMPARE(outcome.out, QString());
            QCOMPARE(models_asked(*mock_), QStringList{kFlash});
            return;
        }
        QCOMPARE(models_asked(*mock_), (QStringList{kFlash, kLite}));
        QVERIFY2(outcome.out.startsWith(QStringLiteral("→ gemini-flash-latest failed: ")), qPrintable(outcome.out));
        QVERIFY2(outcome.out.endsWith(QStringLiteral(". Trying gemini-flash-lite-latest…\n")), qPrintable(outcome.out));
        QCOMPARE(outcome.out.count(QStringLiteral("Trying gemini-flash-lite-latest…")), 1);
        if (flash_error != QLatin1String("*"))
            QCOMPARE(outcome.out, fallback_line(flash_error));
    }

    void both_failing_data()
    {
        QTest::addColumn<MockAnswer>("flash");
        QTest::addColumn<MockAnswer>("pro");
        QTest::newRow("multi-line first error")
            << answer_from(QStringLiteral("error-503-overloaded.json"), 503, "Service Unavailable")
            << answer_from(QStringLiteral("error-429-quota.json"), 429, "Too Many Requests");
        QTest::newRow("one-line errors") << MockAnswer{500, "Internal Server Error", "flash down"}
                                         << MockAnswer{404, "Not Found", "no pro"};
    }
    void both_failing()
    {
        QFETCH(MockAnswer, flash);
        QFETCH(MockAnswer, pro);
        mock_->set_answer(kFlash, flash);
        mock_->set_answer(kLite, pro);
        const Outcome outcome = summarize(image_, settings_);
        const QString e1 = status_error_text(flash.status, flash.reason, flash.body);
        const QString e2 = status_error_text(pro.status, pro.reason, pro.body);
        QCOMPARE(outcome.error,
                 QStringLiteral("Both models failed.\nFlash-error: ") + e1 + QStringLiteral("\nFlash-Lite-error: ")
                     + e2);
        QCOMPARE(outcome.out, fallback_line(e1));
        QCOMPARE(models_asked(*mock_), (QStringList{kFlash, kLite}));
    }

    void transport_failure_hides_the_key_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("client_text");
        QTest::newRow("refused connection") << true << "Connection refused";
        QTest::newRow("untrusted certificate") << false << "SSL handshake failed";
    }
    void transport_failure_hides_the_key()
    {
        QFETCH(bool, refused);
        QFETCH(QString, client_text);
        std::unique_ptr<GeminiMock> untrusted;
        if (refused) {
            mock_->stop_listening();
        } else {
            untrusted = std::make_unique<GeminiMock>(other_certs_);
            untrusted->set_answer(kFlash, answer_from(QStringLiteral("success.json")));
            settings_.base_url = untrusted->base_url();
        }
        const Outcome outcome = summarize(image_, settings_);
        QVERIFY2(outcome.error.startsWith(QStringLiteral("Both models failed.\nFlash-error: ") + client_text),
                 qPrintable(outcome.error));
        QVERIFY2(outcome.error.contains(QStringLiteral("\nFlash-Lite-error: ") + client_text),
                 qPrintable(outcome.error));
        QVERIFY2(outcome.out.startsWith(QStringLiteral("→ gemini-flash-latest failed: ") + client_text),
                 qPrintable(outcome.out));
        // The address is quoted; it never held the key.
        for (const QString& text : {outcome.error, outcome.out}) {
            QVERIFY2(text.contains(QStringLiteral("/v1beta/models/gemini-flash-latest:generateContent)")),
                     qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("Secret")) && !text.contains(QStringLiteral("key=")),
                     qPrintable(text));
        }
        if (untrusted)
            QCOMPARE(untrusted->request_count(), 0);
    }

    // The shape real services present: the leaf and an intermediate CA; the
    // bundle holds the root only.
    void chain_through_an_intermediate_is_trusted()
    {
        TestCertificates chained;
        QString error;
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("chained")));
        QVERIFY2(make_test_certificates(dir_.filePath(QStringLiteral("chained")), &chained, &error,
                                        CertificateChain::WithIntermediate),
                 qPrintable(error));
        GeminiMock server(chained);
        QVERIFY2(server.is_listening(), qPrintable(server.error()));
        server.set_answer(kFlash, answer_from(QStringLiteral("success.json")));
        settings_.base_url = server.base_url();
        settings_.ca_bundle_path = chained.ca_file;
        const Outcome outcome = summarize(image_, settings_);
        QCOMPARE(outcome.error, QString());
        QVERIFY(!outcome.text.isEmpty());
        QCOMPARE(models_asked(server), QStringList{kFlash});
    }

    // An unset GEMINI_API_KEY reaches this as an empty key (test_simplify_job).
    void key_is_checked_first()
    {
        settings_.api_key.clear();
        for (const QString& image : {image_, dir_.filePath(QStringLiteral("missing.png"))}) {
            const Outcome outcome = summarize(image, settings_);
            QCOMPARE(outcome.error, user_text::kApiKeyMissing);
            QCOMPARE(outcome.out, QString());
        }
        QCOMPARE(mock_->request_count(), 0);
    }

    void a_changed_ca_bundle_is_read_again()
    {
        // The same path, first with the mock's CA, then with another one: the
        // parsed bundle is kept between calls, but not past a change.
        const QString bundle = dir_.filePath(QStringLiteral("bundle.pem"));
        QVERIFY(QFile::copy(certs_.ca_file, bundle));
        settings_.ca_bundle_path = bundle;
        mock_->set_answer(kFlash, answer_from(QStringLiteral("success.json")));
        mock_->set_answer(kLite, answer_from(QStringLiteral("success.json")));
        QCOMPARE(summarize(image_, settings_).error, QString());

        QFile replaced(bundle);
        QVERIFY(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QFile other(other_certs_.ca_file);
        QVERIFY(other.open(QIODevice::ReadOnly));
        replaced.write(other.readAll() + "\n"); // a size of its own, whatever the mtime's grain
        replaced.close();
        const Outcome outcome = summarize(image_, settings_);
        QVERIFY2(outcome.error.startsWith(QStringLiteral("Both models failed.")), qPrintable(outcome.error));
        QCOMPARE(mock_->request_count(), 1); // the handshakes fail before anything is sent
    }

    void blank_key_is_sent_as_it_is()
    {
        settings_.api_key = QStringLiteral("  ");
        mock_->set_expected_key({}); // a header value loses its surrounding blanks
        mock_->set_answer(kFlash, answer_from(QStringLiteral("success.json")));
        QCOMPARE(summarize(image_, settings_).error, QString());
        const MockRequest request = mock_->requests().first();
        QCOMPARE(request.target, QByteArray("/v1beta/models/gemini-flash-latest:generateContent"));
        QVERIFY(std::any_of(request.headers.begin(), request.headers.end(),
                            [](const auto& h) { return h.first.toLower() == "x-goog-api-key"; }));
    }

    void missing_file_fails_before_sending()
    {
        const Outcome outcome = summarize(dir_.filePath(QStringLiteral("missing.png")), settings_);
        QVERIFY2(outcome.error.startsWith(QStringLiteral("Cannot open "))
                     && outcome.error.contains(QStringLiteral("missing.png")),
                 qPrintable(outcome.error));
        QCOMPARE(outcome.out, QString());
        QCOMPARE(mock_->request_count(), 0);
    }

    void empty_file_sends_empty_data()
    {
        const QString empty = dir_.filePath(QStringLiteral("empty.png"));
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        mock_->set_answer(kFlash, answer_from(QStringLiteral("no-readable-text.json")));
        QCOMPARE(summarize(empty, settings_).text, QStringLiteral("No readable text."));
        const QByteArray empty_data = "{\"mime_type\":\"image/png\",\"data\":\"\"}";
        QVERIFY(mock_->requests().first().body.contains(empty_data));
    }

    void plain_http_base_is_refused()
    {
        settings_.base_url = QStringLiteral("http://generativelanguage.googleapis.com");
        const Outcome outcome = summarize(image_, settings_);
        QVERIFY2(outcome.error.contains(QStringLiteral("must be an https:// address")), qPrintable(outcome.error));
        QCOMPARE(outcome.out, QString());
    }

    void time_out_ends_each_attempt()
    {
        mock_->set_answer(kFlash, MockAnswer{200, "OK", "{}", true});
        mock_->set_answer(kLite, MockAnswer{200, "OK", "{}", true});
        settings_.timeout_ms = 300;
        const Outcome outcome = summarize(image_, settings_);
        const QString timed_out =
            QStringLiteral("No answer from %1/v1beta/models/%2:generateContent within 0.3 seconds.");
        QCOMPARE(outcome.error,
                 QStringLiteral("Both models failed.\nFlash-error: %1\nFlash-Lite-error: %2")
                     .arg(timed_out.arg(mock_->base_url(), kFlash), timed_out.arg(mock_->base_url(), kLite)));
        QCOMPARE(mock_->request_count(), 2);
    }

    // A peer that trickles is never silent for long: the overall deadline
    // (shortened here) ends each attempt all the same.
    void deadline_ends_a_trickling_answer()
    {
        MockAnswer drip = answer_from(QStringLiteral("success.json"));
        drip.drip_ms = 20;
        mock_->set_answer(kFlash, drip);
        mock_->set_answer(kLite, drip);
        settings_.deadline_ms = 400;
        const Outcome outcome = summarize(image_, settings_);
        const QString late =
            QStringLiteral("No complete answer from %1/v1beta/models/%2:generateContent within 0.4 seconds.");
        QCOMPARE(outcome.error,
                 QStringLiteral("Both models failed.\nFlash-error: %1\nFlash-Lite-error: %2")
                     .arg(late.arg(mock_->base_url(), kFlash), late.arg(mock_->base_url(), kLite)));
    }

    // An answer past the cap is stopped as it arrives; one at the cap is read.
    void answer_size_is_capped_data()
    {
        QTest::addColumn<qsizetype>("text_size");
        QTest::addColumn<bool>("unknown_length");
        QTest::addColumn<bool>("refused");
        QTest::newRow("50 MB, length declared") << qsizetype(50 << 20) << false << true;
        QTest::newRow("50 MB, length unknown") << qsizetype(50 << 20) << true << true;
        QTest::newRow("just past the cap, length unknown") << qsizetype(1 << 20) << true << true;
        QTest::newRow("under the cap") << qsizetype(900 << 10) << true << false;
    }
    void answer_size_is_capped()
    {
        QFETCH(qsizetype, text_size);
        QFETCH(bool, unknown_length);
        QFETCH(bool, refused);
        MockAnswer answer{200, "OK",
                          "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + QByteArray(text_size, 'a')
                              + "\"}]}}]}"};
        answer.unknown_length = unknown_length;
        mock_->set_answer(kFlash, answer);
        mock_->set_answer(kLite, answer);
        settings_.max_answer_bytes = 1 << 20; // 1 MiB here, 4 MiB in use
        const Outcome outcome = summarize(image_, settings_);
        if (!refused) {
            QCOMPARE(outcome.error, QString());
            QCOMPARE(outcome.text.size(), text_size);
            return;
        }
        const QString big = QStringLiteral(
            "The answer from %1/v1beta/models/%2:generateContent is larger than 1 MiB; it was not read.");
        QCOMPARE(outcome.error,
                 QStringLiteral("Both models failed.\nFlash-error: %1\nFlash-Lite-error: %2")
                     .arg(big.arg(mock_->base_url(), kFlash), big.arg(mock_->base_url(), kLite)));
    }

    // An error page of any size gives a short message, and no part of the key.
    void long_error_pages_are_bounded()
    {
        const MockAnswer page{500, "Internal Server Error", "<html>" + QByteArray(100000, 'x') + kKey + "</html>"};
        mock_->set_answer(kFlash, page);
        mock_->set_answer(kLite, page);
        const Outcome outcome = summarize(image_, settings_);
        const QString e = QStringLiteral("500 Internal Server Error: <html>") + QString(294, 'x')
            + QStringLiteral("… [cut: %1 characters in all]")
                  .arg(page.body.size() - kKey.size() + QStringLiteral("[API key hidden]").size());
        QCOMPARE(outcome.error,
                 QStringLiteral("Both models failed.\nFlash-error: ") + e + QStringLiteral("\nFlash-Lite-error: ") + e);
        QCOMPARE(outcome.out, fallback_line(e));
    }

    // The models in force go into the path, the fall-back line and the
    // combined message; with the defaults every text is as it always was.
    void chosen_models_are_asked_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("first_asked");
        QTest::addColumn<QString>("fallback_asked");
        QTest::addColumn<QString>("message"); // %1, %2: the errors
        QTest::newRow("defaults") << kFlash << kLite << kFlash << kLite
                                  << "Both models failed.\nFlash-error: %1\nFlash-Lite-error: %2";
        QTest::newRow("both chosen") << "gemini-3.5-flash"
                                     << "gemini-3.5-pro"
                                     << "gemini-3.5-flash"
                                     << "gemini-3.5-pro"
                                     << "Both models failed.\ngemini-3.5-flash error: %1\ngemini-3.5-pro error: %2";
        QTest::newRow("first chosen, with prefix")
            << "models/gemini-3.5-flash" << kLite << "gemini-3.5-flash" << kLite
            << "Both models failed.\ngemini-3.5-flash error: %1\nFlash-Lite-error: %2";
        QTest::newRow("defaults swapped")
            << kLite << kFlash << kLite << kFlash
            << "Both models failed.\ngemini-flash-lite-latest error: %1\ngemini-flash-latest error: %2";
    }
    void chosen_models_are_asked()
    {
        QFETCH(QString, first);
        QFETCH(QString, fallback);
        QFETCH(QString, first_asked);
        QFETCH(QString, fallback_asked);
        QFETCH(QString, message);
        const MockAnswer down{500, "Internal Server Error", "down"};
        mock_->set_answer(first_asked, down);
        mock_->set_answer(fallback_asked, down);
        settings_.first_model = first;
        settings_.fallback_model = fallback;

        const Outcome outcome = summarize(image_, settings_);
        const QString e = status_error_text(down.status, down.reason, down.body);
        QCOMPARE(outcome.error, message.arg(e, e));
        QCOMPARE(outcome.out, QStringLiteral("→ %1 failed: %2. Trying %3…\n").arg(first_asked, e, fallback_asked));
        const QList<MockRequest> requests = mock_->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].target, "/v1beta/models/" + first_asked.toUtf8() + ":generateContent");
        QCOMPARE(requests[1].target, "/v1beta/models/" + fallback_asked.toUtf8() + ":generateContent");
    }

    void bad_model_name_is_refused_before_sending_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("blank first") << "" << kLite;
        QTest::newRow("path out of /v1/models") << "../../v1beta/models/x" << kLite;
        QTest::newRow("method in the name") << kFlash << "gemini:streamGenerateContent";
        QTest::newRow("query in the name") << kFlash << "gemini?key=other";
    }
    void bad_model_name_is_refused_before_sending()
    {
        QFETCH(QString, first);
        QFETCH(QString, fallback);
        settings_.first_model = first;
        settings_.fallback_model = fallback;
        const Outcome outcome = summarize(image_, settings_);
        const QString expected = first != kFlash ? model_name_problem(kModelVariable, first)
                                                 : model_name_problem(kFallbackModelVariable, fallback);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(outcome.error, expected);
        QCOMPARE(outcome.out, QString());
        QCOMPARE(mock_->request_count(), 0);
    }

    // An attempt the service answers with "model unknown" gains one line that
    // says what to do; other failures, and 404s that are not the service's, do not.
    void unknown_model_gets_a_hint_data()
    {
        QTest::addColumn<MockAnswer>("flash");
        QTest::addColumn<bool>("hint");
        QTest::newRow("404 NOT_FOUND as the service sends it")
            << answer_from(QStringLiteral("error-404-model-not-found.json"), 404, "Not Found") << true;
        QTest::newRow("NOT_FOUND under another status")
            << MockAnswer{400, "Bad Request", "{\"error\":{\"code\":400,\"status\":\"NOT_FOUND\"}}"} << true;
        QTest::newRow("404 with the service's envelope, no status")
            << MockAnswer{404, "Not Found", "{\"error\":{\"message\":\"gone\"}}"} << true;
        QTest::newRow("404 page of a proxy") << MockAnswer{404, "Not Found", "<html>no such page</html>"} << false;
        QTest::newRow("quota") << answer_from(QStringLiteral("error-429-quota.json"), 429, "Too Many Requests")
                               << false;
        QTest::newRow("other status in the envelope")
            << MockAnswer{400, "Bad Request", "{\"error\":{\"status\":\"FAILED_PRECONDITION\"}}"} << false;
    }
    void unknown_model_gets_a_hint()
    {
        QFETCH(MockAnswer, flash);
        QFETCH(bool, hint);
        const QString first = QStringLiteral("gemini-2.0-flash");
        settings_.first_model = first;
        mock_->set_answer(first, flash);
        mock_->set_answer(kLite, answer_from(QStringLiteral("success.json")));
        const Outcome outcome = summarize(image_, settings_);
        QCOMPARE(outcome.error, QString());
        QString error = status_error_text(flash.status, flash.reason, flash.body);
        if (hint)
            error += QLatin1Char('\n') + user_text::model_not_offered(first);
        QCOMPARE(outcome.out, QStringLiteral("→ %1 failed: %2. Trying gemini-flash-lite-latest…\n").arg(first, error));
    }

    // Which failures earn a second request, by the service's own reason: a
    // refused key none, a short per-minute limit a wait and the same model, a
    // daily quota the fall-back and then the reset time, the rest the fall-back.
    void rules_for_failures_data()
    {
        QTest::addColumn<QList<MockAnswer>>("flash");
        QTest::addColumn<QList<MockAnswer>>("lite");
        QTest::addColumn<qint64>("clock_step_ms");
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QList<qint64>>("waits");
        QTest::addColumn<QString>("text"); // empty: the summary fails
        QTest::addColumn<QString>("error_start"); // of the failure
        QTest::addColumn<bool>("fallback_line");

        const MockAnswer ok = answer_from(QStringLiteral("success-3.6.json"));
        const QString ok_text = QStringLiteral("- The sign says the pool opens at **9 am**.");
        const MockAnswer invalid = answer_from(QStringLiteral("error-400-api-key-invalid.json"), 400, "Bad Request");
        const MockAnswer denied = answer_from(QStringLiteral("error-403-permission-denied.json"), 403, "Forbidden");
        const MockAnswer minute = answer_from(QStringLiteral("error-429-per-minute.json"), 429, "Too Many Requests");
        MockAnswer minute_long = minute;
        minute_long.body.replace("\"6s\"", "\"30s\"");
        const MockAnswer day = answer_from(QStringLiteral("error-429-per-day.json"), 429, "Too Many Requests");
        const MockAnswer busy = answer_from(QStringLiteral("error-503-overloaded.json"), 503, "Service Unavailable");
        const QString settings_hint = QStringLiteral("enter a valid key in \"\u2699\uFE0F Settings\"");
        const QStringList flash_once{kFlash};
        const QStringList both{kFlash, kLite};

        QTest::newRow("400 API_KEY_INVALID: one request, Settings named")
            << QList{invalid} << QList{ok} << qint64(0) << false << flash_once << QList<qint64>{} << QString()
            << user_text::key_refused(QStringLiteral("400: API key not valid. Please pass a valid API key.")) << false;
        QTest::newRow("403 PERMISSION_DENIED: one request")
            << QList{denied} << QList{ok} << qint64(0) << false << flash_once << QList<qint64>{} << QString()
            << user_text::key_refused(QStringLiteral("403: Method doesn't allow unregistered callers")) << false;
        QTest::newRow("401 from the fall-back: no third request")
            << QList{busy} << QList{MockAnswer{401, "Unauthorized", "no"}} << qint64(0) << false << both
            << QList<qint64>{} << QString() << user_text::key_refused(QStringLiteral("401 Unauthorized: no")) << true;
        QTest::newRow("per minute, 6 s: waited, the same model answers")
            << QList{minute, ok} << QList{ok} << qint64(0) << false << QStringList{kFlash, kFlash}
            << QList<qint64>{6000} << ok_text << QString() << false;
        QTest::newRow("per minute twice: one wait, then the fall-back")
            << QList{minute, minute} << QList{ok} << qint64(0) << false << QStringList{kFlash, kFlash, kLite}
            << QList<qint64>{6000} << ok_text << QString() << true;
        QTest::newRow("per minute on both: the fall-back is not waited for")
            << QList{minute, busy} << QList{minute} << qint64(0) << false << QStringList{kFlash, kFlash, kLite}
            << QList<qint64>{6000} << QString() << QStringLiteral("Both models failed.\nFlash-error: 503") << true;
        QTest::newRow("per minute, 30 s: no wait, the fall-back")
            << QList{minute_long} << QList{ok} << qint64(0) << false << both << QList<qint64>{} << ok_text << QString()
            << true;
        QTest::newRow("per minute, too little time left to wait: the fall-back")
            << QList{minute} << QList{ok} << qint64(120000) << false << both << QList<qint64>{} << ok_text << QString()
            << true;
        QTest::newRow("wait interrupted: nothing more is asked")
            << QList{minute} << QList{ok} << qint64(0) << true << flash_once << QList<qint64>{6000} << QString()
            << user_text::kWaitInterrupted << false;
        QTest::newRow("per day: the fall-back at once")
            << QList{day} << QList{ok} << qint64(0) << false << both << QList<qint64>{} << ok_text << QString() << true;
        QTest::newRow("per day, the fall-back fails too: when it resets")
            << QList{day} << QList{busy} << qint64(0) << false << both << QList<qint64>{} << QString()
            << user_text::daily_quota_used_up(
                   kFlash, daily_reset_words(QDateTime(QDate(2026, 12, 16), QTime(20, 0), Qt::UTC)))
                + QStringLiteral("\nBoth models failed.\nFlash-error: 429")
            << true;
        QTest::newRow("per day on both") << QList{day} << QList{day} << qint64(0) << false << both << QList<qint64>{}
                                         << QString()
                                         << user_text::daily_quota_used_up(
                                                kFlash + QStringLiteral(" and ") + kLite,
                                                daily_reset_words(
                                                    QDateTime(QDate(2026, 12, 16), QTime(20, 0), Qt::UTC)))
                                         << true;
        QTest::newRow("503: the fall-back") << QList{busy} << QList{ok} << qint64(0) << false << both << QList<qint64>{}
                                            << ok_text << QString() << true;
    }
    void rules_for_failures()
    {
        QFETCH(QList<MockAnswer>, flash);
        QFETCH(QList<MockAnswer>, lite);
        QFETCH(qint64, clock_step_ms);
        QFETCH(bool, interrupt);
        QFETCH(QStringList, asked);
        QFETCH(QList<qint64>, waits);
        QFETCH(QString, text);
        QFETCH(QString, error_start);
        QFETCH(bool, fallback_line);
        mock_->set_answers(kFlash, flash);
        mock_->set_answers(kLite, lite);
        NotedHooks noted;
        noted.interrupt = interrupt;
        noted.clock_step_ms = clock_step_ms;

        const Outcome outcome = summarize(image_, settings_, noted.hooks(), noted.status());
        QCOMPARE(models_asked(*mock_), asked);
        QCOMPARE(noted.waits_ms, waits);
        QStringList statuses;
        if (!waits.isEmpty())
            statuses << user_text::rate_limit_wait(waits.first() / 1000);
        if (!waits.isEmpty() && !interrupt)
            statuses << user_text::asking_again(kFlash);
        QCOMPARE(noted.statuses, statuses);
        QCOMPARE(outcome.text, text);
        QVERIFY2(outcome.error.startsWith(error_start) && outcome.error.isEmpty() == error_start.isEmpty(),
                 qPrintable(outcome.error));
        QVERIFY2(!outcome.error.contains(QStringLiteral("Secret")), qPrintable(outcome.error));
        QCOMPARE(outcome.out.startsWith(QStringLiteral("→ gemini-flash-latest failed: ")), fallback_line);
        for (const MockRequest& r : mock_->requests())
            QCOMPARE(r.header("x-goog-api-key"), kKey);
        if (!text.isEmpty())
            QCOMPARE(outcome.model, QStringLiteral("gemini-3.6-flash")); // as the answer names it
    }

    // Without modelVersion (or with one that is no name) the model asked is named.
    void the_answering_model_is_named_data()
    {
        QTest::addColumn<QByteArray>("model_version"); // the member's JSON, empty: none
        QTest::addColumn<QString>("named");
        QTest::newRow("as the answer names it") << QByteArray("\"gemini-3.6-flash-001\"") << "gemini-3.6-flash-001";
        QTest::newRow("none: the model asked") << QByteArray() << kFlash;
        QTest::newRow("no name: the model asked") << QByteArray("\"a b\"") << kFlash;
    }
    void the_answering_model_is_named()
    {
        QFETCH(QByteArray, model_version);
        QFETCH(QString, named);
        const QByteArray version = model_version.isEmpty() ? QByteArray() : ",\"modelVersion\":" + model_version;
        mock_->set_answer(
            kFlash, {200, "OK", "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"A\"}]}}]" + version + "}"});
        const Outcome outcome = summarize(image_, settings_);
        QCOMPARE(outcome.text, QStringLiteral("A"));
        QCOMPARE(outcome.model, named);
    }

    // A key is sent whatever its shape; only what would break the header is refused.
    void keys_of_any_shape_are_sent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sent");
        QTest::newRow("AIza...") << "AIzaSyA-1234567890abcdefghijklmnopqrstu" << true;
        QTest::newRow("AQ. ...") << "AQ.Ab8RN6Lz-Zx9_yQ1w2e3r4t5y6u7i8o9p0" << true;
        QTest::newRow("characters a URL would encode") << "k+y/=&%" << true;
        QTest::newRow("a line break") << "AIza\r\nX-Evil: 1" << false;
    }
    void keys_of_any_shape_are_sent()
    {
        QFETCH(QString, key);
        QFETCH(bool, sent);
        settings_.api_key = key;
        mock_->set_expected_key(key.toUtf8());
        mock_->set_answer(kFlash, answer_from(QStringLiteral("success.json")));
        const Outcome outcome = summarize(image_, settings_);
        QCOMPARE(outcome.error.isEmpty(), sent);
        QCOMPARE(mock_->request_count(), sent ? 1 : 0);
        if (!sent)
            QVERIFY2(outcome.error.contains(QStringLiteral("Settings"))
                         && !outcome.error.contains(QStringLiteral("Evil")),
                     qPrintable(outcome.error));
    }

    // The asking lives on the caller's (UI) thread and never waits there:
    // while the answer is held, the thread keeps handling events.
    void asking_leaves_its_thread_free()
    {
        mock_->set_answer(kFlash, MockAnswer{200, "OK", data_file(QStringLiteral("success-two-parts.json")), true});
        ModelChain chain(image_, settings_, ModelChain::Reading::Whole);
        QSignalSpy finished(&chain, &ModelChain::finished);
        chain.start();
        QTRY_COMPARE(mock_->request_count(), 1); // the answer is held
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(10);
        QTRY_VERIFY(ticks >= 3);
        QCOMPARE(finished.size(), 0);
        mock_->release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished[0][0].value<Explanation>().text, QStringLiteral("First part.\nSecond part."));
    }
};

QTEST_GUILESS_MAIN(TestGeminiSummary)
#include "test_gemini_summary.moc"
