#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QHttpServerResponder;
class QTcpSocket;
class QWebSocket;

// The one door between Qt HttpServer 6.4 and the services. Qt's server is a technology preview
// with sharp edges; this adapter files them down in one place:
// - routing is ours (Qt's `<arg>` does not span "/"), on percent-decoded path segments;
// - query values are read fully decoded;
// - "Expect: 100-continue" is answered, and a declared body over the hard cap is refused with
//   413 before it is buffered;
// - a Responder that goes away without answering answers 500 itself, so no client ever hangs;
// - a WebSocket upgrade is accepted only when the gate says so, and then nothing is written;
// - every request is logged once: method, path, status, milliseconds (never the query).

struct HttpRequest
{
    QByteArray method;                            // upper case: "GET", "POST" …
    QString path;                                 // the path as sent (still percent-encoded)
    QStringList segments;                         // decoded path segments, empty ones dropped
    QList<QPair<QString, QString>> queryItems;    // fully decoded, in order
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QHostAddress remote;

    QByteArray header(const QByteArray &name) const;
    bool hasQuery(const QString &key) const;
    QString query(const QString &key, const QString &fallback = QString()) const;
    // The bearer token of the Authorization header, empty when there is none.
    QByteArray bearer() const;
    bool isWebSocketUpgrade() const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Type among them when there is a body

    static HttpResponse json(int status, const QJsonValue &value);
    static HttpResponse empty(int status = 204);
    static HttpResponse bytes(int status, QByteArray body, QByteArray contentType);
    static HttpResponse redirect(const QByteArray &location, int status = 303);
    HttpResponse &withHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
};

// Answers one request, exactly once. Move-only; may be kept for an asynchronous answer. When it
// is destroyed unanswered it answers 500, and when the connection has gone it writes nothing.
class Responder
{
public:
    Responder(std::unique_ptr<QHttpServerResponder> responder, QTcpSocket *socket,
              QByteArray method, QString path);
    Responder(Responder &&other) noexcept;
    Responder &operator=(Responder &&) = delete;
    Responder(const Responder &) = delete;
    ~Responder();

    void send(const HttpResponse &response);
    bool answered() const { return m_answered; }

private:
    std::unique_ptr<QHttpServerResponder> m_responder;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_method;
    QString m_path;
    QElapsedTimer m_timer;
    bool m_answered = false;
};

class HttpAdapter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, Responder)>;
    // Decides a WebSocket upgrade: none accepts it (Qt then completes the handshake and
    // webSocketConnected follows); a response refuses it with that answer.
    using UpgradeGate = std::function<std::optional<HttpResponse>(const HttpRequest &)>;

    explicit HttpAdapter(Handler handler, QObject *parent = nullptr);
    ~HttpAdapter() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const { return m_error; }

    // Bodies declared larger than this are refused with 413 before they are read.
    void setHardBodyLimit(qint64 bytes) { m_hardLimit = bytes; }
    qint64 hardBodyLimit() const { return m_hardLimit; }

    void setUpgradeGate(UpgradeGate gate) { m_gate = std::move(gate); }

Q_SIGNALS:
    // A WebSocket accepted by the gate; the receiver takes ownership. Its requestUrl() carries
    // the path and query of the upgrade request.
    void webSocketConnected(QWebSocket *socket);

private:
    class Engine;
    friend class Engine;
    class GuardedTcpServer;

    bool handle(const HttpRequest &request, QTcpSocket *socket,
                std::unique_ptr<QHttpServerResponder> responder);
    void guard(QTcpSocket *socket);

    Handler m_handler;
    UpgradeGate m_gate;
    std::unique_ptr<Engine> m_engine;
    QString m_error;
    qint64 m_hardLimit = 8 * 1024 * 1024;
    std::optional<HttpResponse> m_refusal; // the gate's answer, written by the missing handler
};

// Builds the JSON error body every surface of the REST function uses.
QJsonValue errorBody(const QString &message, const QString &code);
