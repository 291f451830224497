/*
 * Listens on a free loopback port and, unless the caller supplies its own handler, copies bytes
 * between an incoming client and a new connection to the target port. The sockets live on one
 * worker thread; the constructor and cut() reach them through run(), which blocks until the work
 * is done.
 */
#include "support/tcprelay.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace kxtest {

TcpRelay::TcpRelay(int targetPort, Accept accept) : m_targetPort(targetPort)
{
    m_thread.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    run([this, accept = std::move(accept)] {
        m_server->listen(QHostAddress::LocalHost);
        // listen() got no port, so the system chose one; run() blocks, so port() has it once the
        // constructor returns.
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this, accept] {
            while (QTcpSocket *client = m_server->nextPendingConnection()) {
                if (accept)
                    accept(client);
                else
                    pipe(client, connectUpstream(client));
            }
        });
    });
}

TcpRelay::~TcpRelay()
{
    cut();
    m_thread.quit();
    m_thread.wait();
}

void TcpRelay::run(const std::function<void()> &work)
{
    // Deadlocks if called on the relay's own thread, for instance from accept.
    QMetaObject::invokeMethod(m_server, work, Qt::BlockingQueuedConnection);
}

QTcpSocket *TcpRelay::connectUpstream(QTcpSocket *client) const
{
    auto *upstream = new QTcpSocket(client);
    upstream->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
    return upstream;
}

void TcpRelay::pipe(QTcpSocket *client, QTcpSocket *upstream, std::function<void(const QByteArray &)> toClient)
{
    if (!toClient)
        toClient = [client](const QByteArray &data) { client->write(data); };
    QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
    QObject::connect(upstream, &QTcpSocket::readyRead, client, [upstream, toClient] { toClient(upstream->readAll()); });
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [client, upstream, toClient] {
        // Bytes that arrived with the close go out before the client's line ends.
        if (const QByteArray rest = upstream->readAll(); !rest.isEmpty())
            toClient(rest);
        client->disconnectFromHost();
    });
}

void TcpRelay::cut()
{
    if (!m_server)
        return;
    run([this] {
        for (QTcpSocket *c : m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
            c->abort();
        delete m_server;
    });
    // Makes the destructor's cut() a no-op after an explicit one.
    m_server = nullptr;
}

} // namespace kxtest
