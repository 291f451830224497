// A local HTTPS server that answers HEAD requests, with the test certificate
// of the tips tests (tests/shell/data/tips), which it makes every client of
// the process trust: for the tips-update check and its benchmark.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslServer>
#include <QString>

class QTcpSocket;

namespace kxtest {

class LocalHttpsServer : public QObject
{
public:
    enum Mode { Answer, NoHeaders, Silent };
    // The date the answer gives as Last-Modified (mode Answer).
    static const QByteArray FileDate;

    Mode mode = Answer;
    // The answer waits this long after the request.
    int answerDelayMs = 0;
    int requests = 0;

    // Listens on the loopback address with the certificate and key in certDir.
    bool start(const QString &certDir);
    QString url() const;

private:
    void serve(QTcpSocket *socket);

    QSslServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

} // namespace kxtest
