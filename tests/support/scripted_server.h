#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <functional>

// A tiny HTTP/1.1 server on loopback that answers each request from a script, so that a
// test can produce a precise failure (an HTML 500, a hang past the time-out, a closed
// connection) and read back exactly what the client sent.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QByteArray path() const;
        QByteArray query() const;
    };
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        bool hang = false;  // never answer
        bool close = false; // close the connection without answering
    };

    explicit ScriptedServer(QObject *parent = nullptr);
    quint16 port() const { return m_server.serverPort(); }
    QString url() const;

    // Replies are used in order; the last one repeats.
    void script(QList<Reply> replies) { m_replies = std::move(replies); m_next = 0; }
    // Or a function of the request.
    void handler(std::function<Reply(const Request &)> fn) { m_handler = std::move(fn); }
    const QList<Request> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    void onConnection();
    void process(QTcpSocket *socket);

    QTcpServer m_server;
    QList<Reply> m_replies;
    int m_next = 0;
    std::function<Reply(const Request &)> m_handler;
    QList<Request> m_requests;
};
