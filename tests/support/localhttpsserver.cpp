/*
 * Runs a TLS server inside the test process that answers with headers alone. start() must come
 * before url(), since listening picks the port; each accepted socket then feeds serve(), which
 * acts on mode and answerDelayMs as they stand when a request is complete.
 */
#include "support/localhttpsserver.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>

namespace kxtest {

const QByteArray LocalHttpsServer::FileDate = "Wed, 21 Oct 2015 07:28:00 GMT";

bool LocalHttpsServer::start(const QString &certDir)
{
    QFile certFile(certDir + QStringLiteral("/cert.pem"));
    QFile keyFile(certDir + QStringLiteral("/key.pem"));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QSslCertificate cert(&certFile, QSsl::Pem);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(cert);
    config.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    m_server.setSslConfiguration(config);
    // The clients trust the test certificate.
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.addCaCertificate(cert);
    // This default is process-wide and outlives the server; sockets that already exist keep their
    // old configuration.
    QSslConfiguration::setDefaultConfiguration(client);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several queued connections, so the queue is emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            connect(socket, &QIODevice::readyRead, socket, [this, socket] { serve(socket); });
    });
    return m_server.listen(QHostAddress::LocalHost);
}

QString LocalHttpsServer::url() const
{
    return QStringLiteral("https://127.0.0.1:%1/kxinfo.txt").arg(m_server.serverPort());
}

void LocalHttpsServer::serve(QTcpSocket *socket)
{
    m_buffer[socket] += socket->readAll();
    // A request may arrive in pieces; the blank line ends its headers.
    if (!m_buffer[socket].contains("\r\n\r\n"))
        return;
    m_buffer.remove(socket);
    ++requests;
    // The request is counted but the socket stays open, leaving the client to its own timeout.
    if (mode == Silent)
        return;
    QByteArray reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (mode == Answer)
        reply += "Last-Modified: " + FileDate + "\r\nContent-Length: 1234\r\n";
    reply += "\r\n";
    // With the socket as context, the answer is dropped if the socket is destroyed during the
    // delay.
    QTimer::singleShot(answerDelayMs, socket, [socket, reply] {
        socket->write(reply);
        socket->disconnectFromHost();
    });
}

} // namespace kxtest
