// A request to this computer never goes through a proxy that the
// environment names: a local stand-in must not hand the key to the proxy.

#include "core/network_thread.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>

namespace {

// Counts connections and answers each request with an empty 200.
class RecordingServer : public QTcpServer {
public:
    RecordingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in pieces; they are gathered until the blank line that
                    // ends its headers.
                    received += socket->readAll();
                    if (received.contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                });
            }
        });
    }
    int connections = 0;
    QByteArray received;
};

} // namespace

class TestLoopbackProxy : public QObject {
    Q_OBJECT

private slots:
    void loopback_is_never_proxied_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("localhost") << QStringLiteral("localhost");
        QTest::newRow("another loopback address") << QStringLiteral("127.0.0.2");
    }

    void loopback_is_never_proxied()
    {
        QFETCH(QString, host);
        RecordingServer proxy;
        RecordingServer stand_in;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        QVERIFY(stand_in.listen(QHostAddress::Any));
        const QByteArray proxy_url = "http://127.0.0.1:" + QByteArray::number(proxy.serverPort());
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            qputenv(name, proxy_url);
        // An exemption inherited from the environment could keep the request off the proxy and let
        // the test pass for the wrong reason.
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");

        const QUrl url(QStringLiteral("http://%1:%2/v1/models?key=secret-key").arg(host).arg(stand_in.serverPort()));
        // -1 means no answer yet, 0 a failed request, anything else the HTTP status. Atomic, since
        // the callbacks may run on the network thread.
        std::atomic<int> status = -1;
        start_network_request([url](QNetworkAccessManager& manager) { return manager.get(QNetworkRequest(url)); },
                              [&status](QNetworkReply& reply) {
                                  status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                              },
                              [&status](const QString&) { status = 0; });
        // Waiting this way also runs the two servers, which live on this thread and need its event
        // loop.
        QTRY_VERIFY_WITH_TIMEOUT(status != -1, 30000);
        QCOMPARE(int(status), 200);
        QCOMPARE(stand_in.connections, 1);
        QVERIFY(stand_in.received.startsWith("GET /v1/models?key=secret-key "));
        QCOMPARE(proxy.connections, 0);
        QVERIFY(!proxy.received.contains("secret-key"));
    }
};

QTEST_GUILESS_MAIN(TestLoopbackProxy)
#include "test_loopback_proxy.moc"
