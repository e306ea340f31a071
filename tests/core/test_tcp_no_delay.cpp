// Nagle's algorithm switched off for the connections to one peer port only.

#include "core/tcp_no_delay.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

class TestTcpNoDelay : public QObject {
    Q_OBJECT

private:
    // A connected client socket to `server`.
    static std::unique_ptr<QTcpSocket> connect_to(QTcpServer& server)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        // Blocks without an event loop. The system completes the connection for a listening
        // server, so nobody has to accept it; after 5 s without one the caller gets null.
        if (!socket->waitForConnected(5000))
            return nullptr;
        return socket;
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
        // Shows that the option starts switched off, so the 1 read later comes from the call.
        QCOMPARE(to_service->socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);

        // Takes the port of the peer, not the socket's own. Both sockets are connected by now, and
        // only the one whose peer uses this port may change.
        set_tcp_no_delay_to_port(service.serverPort());
        QCOMPARE(to_service->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QCOMPARE(to_other->socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTcpNoDelay)
#include "test_tcp_no_delay.moc"
