/*
 * Serves scripted HTTP/1.1 replies on a loopback port that the system picks. Each accepted socket
 * keeps its unread bytes in a dynamic property. process() cuts complete requests out of that
 * buffer, records each one, and answers it from the handler function when one is set, otherwise
 * from the reply list. A Reply can also hang (send nothing) or abort the connection. Sockets are
 * children of the server and delete themselves when they disconnect.
 */
#include "support/scripted_server.h"

#include <QTcpSocket>

QByteArray ScriptedServer::Request::path() const
{
    // Everything before the first '?' is the path: "/a?b=1" gives "/a", and a target with no '?'
    // is returned whole.
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray ScriptedServer::Request::query() const
{
    // Everything after the first '?': "/a?b=1" gives "b=1"; a target with no '?' gives an empty
    // array.
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::onConnection);
    // Port 0 lets the system choose a free port; port() reads the chosen one back from m_server.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ScriptedServer::onConnection()
{
    // One newConnection signal may stand for several queued sockets, so the loop drains them all.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { process(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedServer::process(QTcpSocket *socket)
{
    // A partial request left over from an earlier readyRead sits in the socket's "buf" property
    // and is put in front of the new bytes.
    QByteArray buf = socket->property("buf").toByteArray() + socket->readAll();
    for (;;) {
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        Request req;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
        // When there is no Content-Length header, toInt() of the empty value is 0, so the request
        // has no body.
        const int length = req.header("content-length").toInt();
        // Example: headers ending at end = 40 with length 10 need 54 bytes. With fewer, the loop
        // stops, and the buffer is stored for the next read.
        if (buf.size() < end + 4 + length)
            break; // wait for the rest of the body
        req.body = buf.mid(end + 4, length);
        // Dropping the consumed request lets the loop go on to a second request pipelined in the
        // same buffer.
        buf.remove(0, end + 4 + length);
        m_requests.append(req);

        Reply reply;
        if (m_handler) {
            reply = m_handler(req);
        } else if (!m_replies.isEmpty()) {
            // With two replies, m_next 0, 1, 2, 3 picks index 0, 1, 1, 1.
            reply = m_replies.at(qMin(m_next, int(m_replies.size()) - 1));
            ++m_next;
        }
        if (reply.hang)
            continue;
        if (reply.close) {
            socket->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        if (!reply.body.isEmpty() && !reply.contentType.isEmpty())
            out += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto &[k, v] : reply.headers)
            out += k + ": " + v + "\r\n";
        // Content-Length is sent even when it is 0, so the client can tell where each reply ends
        // on a kept-alive connection.
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
        socket->write(out);
    }
    socket->setProperty("buf", buf);
}
