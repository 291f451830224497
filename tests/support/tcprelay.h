// A TCP relay between libpq and the test cluster, for tests that need to
// stand on the line: cut it, or hold back what passes.
#pragma once

#include <QByteArray>
#include <QThread>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace kxtest {

// Forwards TCP between libpq and a port of this machine on a thread of its
// own (connecting blocks the test's thread). By default every client is piped
// straight through; a test that handles clients itself gives `accept`, which
// runs on the relay's thread, as does everything it wires. The sockets of a
// client are children of the relay's listener and go with it.
class TcpRelay
{
public:
    using Accept = std::function<void(QTcpSocket *client)>;
    explicit TcpRelay(int targetPort, Accept accept = {});
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    int port() const { return m_port; }
    // Runs `work` on the relay's thread and waits for it.
    void run(const std::function<void()> &work);
    // Opens a connection to the target for `client`, owned by it.
    QTcpSocket *connectUpstream(QTcpSocket *client) const;
    // Pipes `client` and `upstream` both ways, the server's bytes through
    // `toClient` where given; the client's line ends once the server's does.
    static void pipe(QTcpSocket *client, QTcpSocket *upstream,
                     std::function<void(const QByteArray &)> toClient = {});
    // Drops every connection without a word, like a server that went away,
    // and takes no more.
    void cut();

private:
    const int m_targetPort;
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    int m_port = 0;
};

} // namespace kxtest
