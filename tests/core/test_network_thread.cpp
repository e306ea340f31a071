// The shared network thread over many jobs: nothing a job leaves behind stays
// on its long-lived manager.

#include "core/network_thread.h"
#include "tests/support/gemini_mock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kJobs = 20;
// A bound for the openings to finish on a loaded machine, not a speed goal.
constexpr int kSettleMs = 30000;

// Replies still held by the shared manager, the one of this request aside.
int replies_left(const QUrl& url, const QSslConfiguration& ssl)
{
    // Told on the network thread; -2 while it has not been.
    auto left = std::make_shared<std::atomic<int>>(-2);
    start_network_request(
        [url, ssl](QNetworkAccessManager& manager) {
            QNetworkRequest request(url);
            if (url.scheme() == QLatin1String("https"))
                request.setSslConfiguration(ssl);
            return manager.get(request);
        },
        [left](QNetworkReply& reply) {
            const auto replies = reply.manager()->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
            *left = int(replies.size()) - (replies.contains(&reply) ? 1 : 0);
        },
        [left](const QString&) { *left = -1; });
    if (!QTest::qWaitFor([&left] { return *left != -2; }, kSettleMs))
        return -2; // no answer in time
    return *left;
}

} // namespace

class TestNetworkThread : public QObject {
    Q_OBJECT

    QTemporaryDir certs_dir_;
    TestCertificates certs_;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(make_test_certificates(certs_dir_.path(), &certs_, &error), qPrintable(error));
    }

    void connections_opened_ahead_leave_nothing_behind_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("keep_alive");
        QTest::newRow("https, kept open") << QStringLiteral("https") << true;
        QTest::newRow("https, closed after each answer") << QStringLiteral("https") << false;
        QTest::newRow("http, accepted") << QStringLiteral("http") << false;
        QTest::newRow("refused") << QStringLiteral("refused") << false;
    }

    // Each job opens a connection ahead and then sends its request, as the
    // program does; the replies of both go once they have finished.
    void connections_opened_ahead_leave_nothing_behind()
    {
        QFETCH(QString, peer);
        QFETCH(bool, keep_alive);

        GeminiMock mock(certs_);
        QVERIFY2(mock.is_listening(), qPrintable(mock.error()));
        mock.set_keep_alive(keep_alive);
        QTcpServer silent; // takes the connection, never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QUrl url;
        if (peer == QLatin1String("https")) {
            url = QUrl(mock.base_url() + QStringLiteral("/v1beta/models/none:generateContent"));
        } else {
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
            if (peer == QLatin1String("refused"))
                silent.close();
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(QSslCertificate::fromPath(certs_.ca_file));

        for (int job = 0; job < kJobs; ++job) {
            open_connection_ahead(url, ssl);
            if (peer == QLatin1String("https"))
                QVERIFY(replies_left(url, ssl) >= 0);
        }
        // A silent peer never answers a request: the openings alone are counted.
        if (peer == QLatin1String("http")) {
            const QUrl refused(QStringLiteral("http://127.0.0.1:1/"));
            QTRY_COMPARE_WITH_TIMEOUT(replies_left(refused, ssl), 0, kSettleMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(replies_left(url, ssl), 0, kSettleMs);
        }
        forget_connections();
    }

    void many_handshakes_start_the_kept_connections_afresh_data()
    {
        QTest::addColumn<bool>("other_keeps_alive");
        QTest::addColumn<int>("handshakes_at_kept"); // after the jobs
        QTest::newRow("other service closes after each answer") << false << 2;
        QTest::newRow("other service keeps it open") << true << 1;
    }

    // Each TLS handshake leaves its session in the context of the cached
    // connections until they go: a service that closes its connections (one
    // handshake a job) must not make that grow for good. A connection kept
    // open elsewhere is then made again; without many handshakes it stays.
    void many_handshakes_start_the_kept_connections_afresh()
    {
        QFETCH(bool, other_keeps_alive);
        QFETCH(int, handshakes_at_kept);
        forget_connections(); // counts from here
        GeminiMock kept(certs_), other(certs_);
        QVERIFY2(kept.is_listening() && other.is_listening(), qPrintable(kept.error() + other.error()));
        kept.set_keep_alive(true);
        other.set_keep_alive(other_keeps_alive);
        const QString path = QStringLiteral("/v1beta/models/none:generateContent");
        const QUrl kept_url(kept.base_url() + path), other_url(other.base_url() + path);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(QSslCertificate::fromPath(certs_.ca_file));

        QVERIFY(replies_left(kept_url, ssl) >= 0);
        QVERIFY(replies_left(kept_url, ssl) >= 0);
        QCOMPARE(kept.handshake_count(), 1);
        for (int job = 0; job < 2 * kJobs; ++job)
            QVERIFY(replies_left(other_url, ssl) >= 0);
        QVERIFY(replies_left(kept_url, ssl) >= 0);
        QCOMPARE(kept.handshake_count(), handshakes_at_kept);
        forget_connections();
    }
};

QTEST_GUILESS_MAIN(TestNetworkThread)
#include "test_network_thread.moc"
