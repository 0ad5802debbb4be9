/*
 * Blocking HTTP helpers for the server tests. send() builds one request with fixed headers, spins
 * a local event loop until the reply finishes, and copies its status, body and headers into a
 * Reply. api() prefixes the path with the REST function's route and picks the member's token or
 * the anon key. signUp() posts to the auth endpoint and fills a Member from the session it gets
 * back. compact() serialises request bodies, Reply::json() parses answers of any JSON type, and
 * every request goes through one static network manager.
 */
#include "server_client.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

// The body is wrapped in brackets so that any JSON value, a bare 42 or "x" included, parses as the
// single element of an array. An empty or malformed body gives a null value.
QJsonValue Reply::json() const
{
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]");
    return doc.isArray() && !doc.array().isEmpty() ? doc.array().first() : QJsonValue();
}

// Header names are compared without case and the first match wins; an absent header gives an empty
// array.
QByteArray Reply::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Objects and arrays serialise directly. Any other value is wrapped in a one-element array and the
// brackets are cut off, so 42 becomes "[42]" and then "42".
QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

Reply Client::send(const QByteArray &verb, const QString &path,
                   const std::optional<QByteArray> &body, const QString &token,
                   const QList<QPair<QByteArray, QByteArray>> &headers, bool withApiKey) const
{
    // Created on the first call and reused by every later one.
    static QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(m_base + path));
    // Redirects are not followed, so a test sees the 3xx status itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A transfer that stalls for 20 seconds is aborted, so the event loop below cannot wait
    // forever.
    request.setTransferTimeout(20000);
    // French unless a test asks otherwise, whatever the machine's locale.
    request.setRawHeader("Accept-Language", "fr-FR,fr;q=0.9");
    if (withApiKey)
        request.setRawHeader("apikey", m_key.toUtf8());
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    // The custom-verb call covers GET, PUT and DELETE alike; the body is attached only when one
    // was given.
    QNetworkReply *reply =
        body ? nam.sendCustomRequest(request, verb, *body) : nam.sendCustomRequest(request, verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    // When no HTTP status came back, as on a timeout or refused connection, the attribute is
    // invalid and the status reads 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    // Deleted once control next returns to an event loop, after its data has been copied out.
    reply->deleteLater();
    return r;
}

Reply Client::api(const QByteArray &verb, const QString &path, const QJsonValue &body,
                  const Member *member, const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    // Without a member, the anon key serves as the bearer as well as the apikey.
    const QString token = member ? member->accessToken : m_key;
    std::optional<QByteArray> payload;
    // Only an undefined value means "no body". A null value is sent as the text null with a JSON
    // content type.
    if (!body.isUndefined())
        payload = compact(body);
    return send(verb, QStringLiteral("/functions/v1/api/") + path, payload, token, headers);
}

Member Client::signUp(const QString &username, bool *ok, const QString &password) const
{
    Member m;
    m.username = username;
    // The address is derived from the lowercased name, so sign-in tests can rebuild it from the
    // Member.
    m.email = username.toLower() + QStringLiteral("@example.test");
    const QJsonObject body{
        {QStringLiteral("email"), m.email},
        {QStringLiteral("password"), password},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("username"), username}}}};
    const Reply r = send("POST", QStringLiteral("/auth/v1/signup"), compact(body), m_key);
    const QJsonObject s = r.object();
    m.accessToken = s.value(QStringLiteral("access_token")).toString();
    m.refreshToken = s.value(QStringLiteral("refresh_token")).toString();
    m.id = s.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    *ok = r.status == 200 && !m.accessToken.isEmpty() && !m.id.isEmpty();
    // Counts as failed unless the status is 200 and both a token and a user id came back. The
    // reply body is logged in that case.
    if (!*ok)
        qWarning("sign-up of %s: %d %s", qPrintable(username), r.status, r.body.constData());
    return m;
}
