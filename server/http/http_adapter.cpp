/*
 * Bridges Qt's HTTP server and the services. GuardedTcpServer accepts each connection and hooks
 * guard to readyRead. Guard peeks at a request head before Qt parses it: it refuses an overlong
 * head with 431 or a declared body over the cap with 413, and it answers 100-continue. Engine then
 * turns Qt's request into an HttpRequest for HttpAdapter::handle, which either sends a WebSocket
 * upgrade through the gate or gives the handler a Responder. The Responder writes and logs its
 * answer once. A per-socket property links guard and Engine: guard sets it once a head is checked,
 * and Engine clears it for each new request.
 */
#include "http/http_adapter.h"

#include "core/log.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

namespace {

// Set by guard once the current head has been checked and cleared by Engine::handleRequest, so
// each request on a kept-alive connection is checked exactly once.
const char kGuardedProperty[] = "zvGuarded";
// The most guard will peek at. A head with no blank line within this many bytes is refused with
// 431. The same amount is added to the socket's read buffer size.
constexpr qint64 kMaxHeaderBytes = 64 * 1024;

// Used only for the raw answers; an unlisted code falls back, so 503 gives "Internal Server Error"
// and 418 gives "Error".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return status >= 500 ? "Internal Server Error" : "Error";
    }
}

// A complete answer written straight on the socket, for the guard, which answers before Qt's
// parser has a request to make a responder for.
QByteArray rawResponse(int status, const QByteArray &body)
{
    // Connection: close matches guard, which disconnects right after writing, so the client does
    // not reuse the connection.
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    return out + body;
}

} // namespace

QJsonValue errorBody(const QString &message, const QString &code)
{
    return QJsonObject{{QStringLiteral("error"), message}, {QStringLiteral("code"), code}};
}

// ---- HttpRequest ------------------------------------------------------------------------------

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // Engine stores header names in lower case, so lowering the looked-up name makes the match
    // case-insensitive. When a name repeats, the first occurrence wins.
    const QByteArray lower = name.toLower();
    for (const auto &h : headers) {
        if (h.first == lower)
            return h.second;
    }
    return {};
}

bool HttpRequest::hasQuery(const QString &key) const
{
    // Tells a key present with an empty value apart from an absent key, which query() alone cannot
    // do.
    for (const auto &item : queryItems) {
        if (item.first == key)
            return true;
    }
    return false;
}

QString HttpRequest::query(const QString &key, const QString &fallback) const
{
    for (const auto &item : queryItems) {
        if (item.first == key)
            return item.second;
    }
    return fallback;
}

QByteArray HttpRequest::bearer() const
{
    const QByteArray value = header("authorization").trimmed();
    // The value must be longer than the 7 characters of "bearer ", so "Bearer " alone gives empty.
    // The scheme matches in any case: "BEARER abc" gives "abc".
    if (value.size() > 7 && value.left(7).toLower() == "bearer ")
        return value.mid(7).trimmed();
    return {};
}

bool HttpRequest::isWebSocketUpgrade() const
{
    return header("upgrade").trimmed().toLower() == "websocket";
}

// ---- HttpResponse -----------------------------------------------------------------------------

HttpResponse HttpResponse::json(int status, const QJsonValue &value)
{
    HttpResponse r;
    r.status = status;
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // A scalar: QJsonDocument cannot hold one, so wrap it and cut the brackets off.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // For example, the string "hi" wraps to ["hi"] and is cut back to "hi" with its quotes,
        // and 42 gives 42.
        r.body = wrapped.mid(1, wrapped.size() - 2);
    }
    r.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse r;
    r.status = status;
    return r;
}

HttpResponse HttpResponse::bytes(int status, QByteArray body, QByteArray contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), std::move(contentType)));
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray &location, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

HttpResponse &HttpResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        // Case-insensitive here, unlike HttpRequest::header, because response header names are
        // kept as the caller gave them.
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// ---- Responder --------------------------------------------------------------------------------

Responder::Responder(std::unique_ptr<QHttpServerResponder> responder, QTcpSocket *socket,
                     QByteArray method, QString path)
    : m_responder(std::move(responder))
    , m_socket(socket)
    , m_method(std::move(method))
    , m_path(std::move(path))
{
    // The timer starts when handle builds the Responder, so the logged milliseconds cover the
    // handler's work, including any asynchronous wait.
    m_timer.start();
}

Responder::Responder(Responder &&other) noexcept
    : m_responder(std::move(other.m_responder))
    , m_socket(other.m_socket)
    , m_method(std::move(other.m_method))
    , m_path(std::move(other.m_path))
    , m_timer(other.m_timer)
    , m_answered(other.m_answered)
{
    other.m_answered = true; // the moved-from shell must not answer
}

Responder::~Responder()
{
    // Covers a handler that drops its Responder without calling send. A moved-from shell is marked
    // answered, so only the last owner can answer.
    if (!m_answered) {
        send(HttpResponse::json(500, errorBody(QStringLiteral("Erreur interne du serveur"),
                                               QStringLiteral("interne"))));
    }
}

void Responder::send(const HttpResponse &response)
{
    // Any later call is ignored: it writes nothing and logs nothing.
    if (m_answered)
        return;
    m_answered = true;
    // The QPointer turns null when the socket is deleted, so a client that left during an
    // asynchronous answer is caught here. The answer is still logged, marked "(client gone)".
    const bool connected =
        m_socket && m_responder && m_socket->state() == QAbstractSocket::ConnectedState;
    if (connected) {
        using Status = QHttpServerResponder::StatusCode;
        m_responder->writeStatusLine(static_cast<Status>(response.status));
        for (const auto &h : response.headers)
            m_responder->writeHeader(h.first, h.second);
        // No Content-Length is written for 204 and 304; every other answer gets one, even 0 for an
        // empty redirect body.
        if (response.status != 204 && response.status != 304)
            m_responder->writeHeader("Content-Length", QByteArray::number(response.body.size()));
        m_responder->writeBody(response.body);
    }
    Log::line(QStringLiteral("%1 %2 %3 %4ms%5")
                  .arg(QString::fromLatin1(m_method), m_path)
                  .arg(response.status)
                  .arg(m_timer.elapsed())
                  .arg(connected ? QString() : QStringLiteral(" (client gone)")));
}

// ---- Engine: Qt's server, subclassed so that every request comes to us ------------------------

class HttpAdapter::Engine : public QAbstractHttpServer
{
public:
    explicit Engine(HttpAdapter *owner) : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        socket->setProperty(kGuardedProperty, false); // the next request gets its own look
        HttpRequest r;
        // The enum's key name, upper-cased, gives the method string.
        r.method = QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                                  int(request.method())))
                       .toUpper();
        const QUrl url = request.url();
        r.path = url.path(QUrl::FullyEncoded);
        // Splitting happens before decoding, so an encoded slash stays inside its segment:
        // "/a%2Fb/c" gives "a/b" and "c", while path keeps the encoded form for logging.
        for (const QString &seg : r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            r.segments.append(QUrl::fromPercentEncoding(seg.toUtf8()));
        r.queryItems = request.query().queryItems(QUrl::FullyDecoded);
        // Names are lower-cased here, which HttpRequest::header relies on.
        for (const auto &h : request.headers())
            r.headers.append(qMakePair(h.first.toLower(), h.second));
        r.body = request.body();
        r.remote = request.remoteAddress();
        // The returned flag tells Qt whether the request was taken; false leads to missingHandler.
        return m_owner->handle(
            r, socket, std::make_unique<QHttpServerResponder>(makeResponder(request, socket)));
    }

    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // Reached only for a refused WebSocket upgrade: Qt closes the connection after this.
        HttpResponse refusal = m_owner->m_refusal.value_or(HttpResponse::json(
            404, errorBody(QStringLiteral("Not found"), QStringLiteral("introuvable"))));
        // Reset so a refusal never carries over to a later upgrade. value_or gives 404 when no
        // refusal is stored.
        m_owner->m_refusal.reset();
        // A temporary Responder writes the refusal and logs it as GET, the only method an upgrade
        // uses.
        Responder(std::make_unique<QHttpServerResponder>(makeResponder(request, socket)), socket,
                  "GET", request.url().path(QUrl::FullyEncoded))
            .send(refusal);
    }

private:
    HttpAdapter *m_owner;
};

// Accepts connections itself so that its guard sees each request's head before Qt's parser.
class HttpAdapter::GuardedTcpServer : public QTcpServer
{
public:
    GuardedTcpServer(HttpAdapter *owner) : m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Parented to the server, so it is freed with the server if it is never picked up.
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Bounds what one connection can make us hold, whatever it declares.
        socket->setReadBufferSize(m_owner->m_hardLimit + kMaxHeaderBytes);
        // Connected before Qt's own slot, so it runs first on every chunk.
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [owner = m_owner, socket] { owner->guard(socket); });
        // Queues the socket for the bound Engine to take over.
        addPendingConnection(socket);
    }

private:
    HttpAdapter *m_owner;
};

// ---- HttpAdapter ------------------------------------------------------------------------------

HttpAdapter::HttpAdapter(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_engine(std::make_unique<Engine>(this))
{
    // One signal can stand for several sockets, so each call drains the whole queue. release()
    // hands ownership to the receiver.
    connect(m_engine.get(), &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (m_engine->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> ws = m_engine->nextPendingWebSocketConnection();
            if (ws)
                Q_EMIT webSocketConnected(ws.release());
        }
    });
}

HttpAdapter::~HttpAdapter() = default;

bool HttpAdapter::listen(const QHostAddress &address, quint16 port)
{
    // On failure the server is deleted and its error kept for errorString. On success Engine binds
    // it as its parent.
    auto *server = new GuardedTcpServer(this);
    if (!server->listen(address, port)) {
        m_error = server->errorString();
        delete server;
        return false;
    }
    m_engine->bind(server);
    return true;
}

quint16 HttpAdapter::port() const
{
    const auto servers = m_engine->servers();
    // Gives 0 before a successful listen and otherwise the port of the first bound server only.
    return servers.isEmpty() ? 0 : servers.first()->serverPort();
}

bool HttpAdapter::handle(const HttpRequest &request, QTcpSocket *socket,
                         std::unique_ptr<QHttpServerResponder> responder)
{
    // Without a gate, every upgrade is refused with 404.
    if (request.isWebSocketUpgrade()) {
        std::optional<HttpResponse> refusal =
            m_gate
                ? m_gate(request)
                : std::optional<HttpResponse>(HttpResponse::json(
                      404, errorBody(QStringLiteral("Not found"), QStringLiteral("introuvable"))));
        if (!refusal) {
            Log::line(QStringLiteral("GET %1 101 (WebSocket)").arg(request.path));
            return true; // write nothing: Qt hands the socket to its WebSocket server
        }
        m_refusal = std::move(refusal);
        return false; // Qt calls missingHandler, which writes the refusal, then closes
    }
    // The Responder is passed by value; the handler may move it elsewhere to answer later.
    m_handler(request, Responder(std::move(responder), socket, request.method, request.path));
    return true;
}

void HttpAdapter::guard(QTcpSocket *socket)
{
    // Only at the start of a request: inside one, Qt's parser holds a transaction open and the
    // head has already been looked at.
    if (socket->isTransactionStarted() || socket->property(kGuardedProperty).toBool())
        return;
    // peek leaves the bytes buffered for Qt's parser and looks at no more than kMaxHeaderBytes.
    const QByteArray head = socket->peek(qMin<qint64>(socket->bytesAvailable(), kMaxHeaderBytes));
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // For example, 64 KiB buffered with no blank line gives 431 and a closed connection; a
        // shorter incomplete head just waits.
        if (head.size() >= kMaxHeaderBytes) {
            socket->write(
                rawResponse(431, QJsonDocument(errorBody(QStringLiteral("En-têtes trop longs"),
                                                         QStringLiteral("trop_gros"))
                                                   .toObject())
                                     .toJson(QJsonDocument::Compact)));
            socket->disconnectFromHost();
        }
        return; // the head is not complete yet: look again at the next chunk
    }
    // Marked before the checks, so later chunks of the same request, such as its body, are not
    // looked at again.
    socket->setProperty(kGuardedProperty, true);
    qint64 length = 0;
    bool expectContinue = false;
    const QList<QByteArray> lines = head.left(end).split('\n');
    // Starts at 1 to skip the request line. Each line still ends in "\r", which trimmed() removes.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A later Content-Length overrides an earlier one, and an unparsable value reads as 0 and
        // passes.
        if (name == "content-length")
            length = value.toLongLong();
        else if (name == "expect")
            expectContinue = value.toLower() == "100-continue";
    }
    // With the default 8 MiB cap, "Content-Length: 9000000" is refused before any body is read.
    // The request line gives method and path for the log, with the query cut off.
    if (length > m_hardLimit) {
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        socket->write(
            rawResponse(413, QJsonDocument(errorBody(QStringLiteral("Requête trop volumineuse"),
                                                     QStringLiteral("trop_gros"))
                                               .toObject())
                                 .toJson(QJsonDocument::Compact)));
        socket->disconnectFromHost();
        Log::line(QStringLiteral("%1 %2 413 0ms")
                      .arg(QString::fromLatin1(first.value(0)),
                           QString::fromLatin1(first.value(1).split('?').value(0))));
        return;
    }
    // Reached only when the declared size is within the cap, so a client waiting on 100-continue
    // is told to send its body.
    if (expectContinue)
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
}
