// Connections kept between requests and opened ahead, seen as TLS handshakes
// at the local stand-in of the Gemini API.

#include "core/error.h"
#include "summary/gemini_summary.h"
#include "tests/support/gemini_mock.h"
#include "tests/support/summary_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kFlash = QStringLiteral("gemini-flash-latest");
const QString kPro = QStringLiteral("gemini-flash-lite-latest");

const MockAnswer kOverloaded{
    503, "Service Unavailable",
    "{\"error\":{\"code\":503,\"message\":\"The model is overloaded.\",\"status\":\"UNAVAILABLE\"}}"};

QString outcome_of(const QString& image, const SummarySettings& settings)
{
    try {
        return summarize_image(image, settings).text;
    } catch (const QuillmereError& e) {
        return QStringLiteral("Error: ") + e.message();
    }
}

} // namespace

class TestWarmConnection : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    TestCertificates certs_;
    TestCertificates other_certs_; // a CA that the client does not trust
    std::unique_ptr<GeminiMock> mock_;
    QString image_;

    SummarySettings settings() const
    {
        SummarySettings s;
        s.api_key = QStringLiteral("test-key");
        s.base_url = mock_->base_url();
        s.ca_bundle_path = certs_.ca_file;
        return s;
    }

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
        image_ = dir_.filePath(QStringLiteral("screenshot_20250101_120000.png"));
        QFile file(image_);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(5000, 'x')) == 5000);
    }

    // A stand-in of its own per case: a fresh port, so no connection is left over.
    void init()
    {
        mock_ = std::make_unique<GeminiMock>(certs_);
        QVERIFY2(mock_->is_listening(), qPrintable(mock_->error()));
    }

    void cleanup() { mock_.reset(); }

    void jobs_share_the_connection_opened_ahead_data()
    {
        QTest::addColumn<bool>("keep_alive");
        QTest::addColumn<bool>("close_while_idle"); // the server drops it between the jobs
        QTest::addColumn<bool>("fallback"); // the first model answers 503
        QTest::addColumn<int>("handshakes");

        QTest::newRow("kept open: two jobs") << true << false << false << 1;
        QTest::newRow("kept open: fall-back") << true << false << true << 1;
        QTest::newRow("closed after each answer: two jobs") << false << false << false << 2;
        QTest::newRow("closed after each answer: fall-back") << false << false << true << 2;
        QTest::newRow("closed by the server while idle") << true << true << false << 2;
    }

    // Each job opens ahead while its selection runs, as the program does.
    void jobs_share_the_connection_opened_ahead()
    {
        QFETCH(bool, keep_alive);
        QFETCH(bool, close_while_idle);
        QFETCH(bool, fallback);
        QFETCH(int, handshakes);
        mock_->set_keep_alive(keep_alive);
        mock_->set_answer(kFlash, fallback ? kOverloaded : text_answer("From flash"));
        mock_->set_answer(kPro, text_answer("From pro"));

        prepare_summary_transport(settings());
        QTRY_COMPARE(mock_->handshake_count(), 1); // the job starts after the user has selected
        QCOMPARE(outcome_of(image_, settings()), fallback ? QStringLiteral("From pro") : QStringLiteral("From flash"));
        if (!fallback) {
            if (close_while_idle) {
                // No opening ahead here: whether it runs before or after the
                // client has read the server's close is up to the scheduler, and
                // a request sent while that connection is still being opened
                // takes a connection of its own. The request alone must see the
                // dropped connection and connect again.
                mock_->close_idle_connections();
            } else {
                // The user selects for a while: the connection closed with the
                // answer is open again before Enter.
                prepare_summary_transport(settings());
                QTRY_COMPARE(mock_->handshake_count(), handshakes);
            }
            QCOMPARE(outcome_of(image_, settings()), QStringLiteral("From flash"));
        }
        QCOMPARE(mock_->request_count(), 2);
        QCOMPARE(mock_->handshake_count(), handshakes);
    }

    void a_failing_connection_opened_ahead_changes_nothing_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("untrusted");
        QTest::newRow("refused") << true << false;
        QTest::newRow("untrusted certificate") << false << true;
    }

    // The same result, message for message, with and without the connection
    // opened ahead; the failed one is not reported by itself.
    void a_failing_connection_opened_ahead_changes_nothing()
    {
        QFETCH(bool, refuse);
        QFETCH(bool, untrusted);
        SummarySettings s = settings();
        if (untrusted)
            s.ca_bundle_path = other_certs_.ca_file;
        if (refuse)
            mock_->stop_listening();
        mock_->set_answer(kFlash, text_answer("Not to be read"));

        const QString cold = outcome_of(image_, s);
        QVERIFY2(cold.startsWith(QStringLiteral("Error: ")), qPrintable(cold));
        prepare_summary_transport(s);
        QCOMPARE(outcome_of(image_, s), cold);
        QCOMPARE(mock_->request_count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWarmConnection)
#include "test_warm_connection.moc"
