// The workarounds for Qt's HTTP stack: Nagle's algorithm switched off for the
// connections to one peer port only; the replies of connections opened ahead
// deleted, and nobody else's.

#include "core/network_workarounds.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

class TestNetworkWorkarounds : public QObject {
    Q_OBJECT

private:
    // A connected client socket to `server`.
    static std::unique_ptr<QTcpSocket> connect_to(QTcpServer& server)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!socket->waitForConnected(5000))
            return nullptr;
        return socket;
    }

    // Answers every request on `server` with an empty 200, keeping the connection.
    static void answer_empty(QTcpServer& server)
    {
        connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                    if (peer->readAll().contains("\r\n\r\n"))
                        peer->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
    }

    static QList<QNetworkReply*> replies(const QNetworkAccessManager& manager)
    {
        return manager.findChildren<QNetworkReply*>();
    }

private slots:
    void only_connections_to_the_port()
    {
#ifndef Q_OS_LINUX
        QSKIP("The process's sockets are found through /proc");
#endif
        QTcpServer service, other;
        QVERIFY(service.listen(QHostAddress::LocalHost) && other.listen(QHostAddress::LocalHost));
        const auto to_service = connect_to(service);
        const auto to_other = connect_to(other);
        QVERIFY(to_service && to_other);
        QCOMPARE(to_service->socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);

        set_tcp_no_delay_to_port(service.serverPort());
        QCOMPARE(to_service->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QCOMPARE(to_other->socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);
    }

    // One job after another opens a connection ahead; none of them may leave
    // a reply behind on the manager, which lives as long as the program.
    void connections_opened_ahead_leave_no_reply()
    {
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost));
        answer_empty(service);
        QNetworkAccessManager manager;
        tidy_connections_opened_ahead(manager, true);
        QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
        for (int job = 1; job <= 3; ++job) {
            manager.connectToHost(QStringLiteral("127.0.0.1"), service.serverPort());
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), job, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(replies(manager).isEmpty(), 10000);
        }
    }

    // A request's reply belongs to whoever asked; it stays until they let go.
    void a_request_keeps_its_reply()
    {
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost));
        answer_empty(service);
        QNetworkAccessManager manager;
        tidy_connections_opened_ahead(manager, true);
        QNetworkReply* reply =
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/models").arg(service.serverPort()))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(replies(manager).contains(reply));
        delete reply;
    }
};

QTEST_GUILESS_MAIN(TestNetworkWorkarounds)
#include "test_network_workarounds.moc"
