/*
 * Sends every REST request through one coroutine, send. It builds the URL under Env::apiBase,
 * attaches the headers from _headers, calls Http::send with the shared time limit, retries once
 * after a 401 by asking SessionToken to renew the token, and decodes the answer. call and
 * callWithKey are thin entries into send, while the endpoint methods only assemble paths and query
 * pairs. A failed request becomes an ApiException from timeout or _fail, and _list and _map check
 * the shape of a result afterwards.
 */
#include "data/api_client.h"

#include "data/backend/session_seam.h"
#include "data/env.h"
#include "data/http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

// One process-wide limit, read afresh by every attempt of every call.
static int s_timeoutMs = ApiClient::kDefaultTimeoutMs;

void ApiClient::setTimeoutMs(int ms)
{
    // A zero or negative value restores the 20000 ms default instead of being stored.
    s_timeoutMs = ms > 0 ? ms : kDefaultTimeoutMs;
}

int ApiClient::timeoutMs()
{
    return s_timeoutMs;
}

QString ApiClient::_token()
{
    return SessionToken::current();
}

QList<std::pair<QByteArray, QByteArray>> ApiClient::_headers(bool withBody)
{
    QList<std::pair<QByteArray, QByteArray>> h;
    // The list's order is the sending order: Content-Type only when there is a body, then Accept,
    // apikey and Authorization.
    const auto add = [&h](QByteArray name, QByteArray value) {
        h.append(std::pair(std::move(name), std::move(value)));
    };
    if (withBody)
        add("Content-Type", "application/json");
    add("Accept", "application/json");
    if (!Env::anonKey.isEmpty())
        add("apikey", Env::anonKey.toUtf8());
    const QString token = _token();
    // Signed out, the anon key stands in as the bearer. When both are empty, no Authorization
    // header is sent.
    const QString bearer = token.isEmpty() ? Env::anonKey : token;
    if (!bearer.isEmpty())
        add("Authorization", "Bearer " + bearer.toUtf8());
    return h;
}

ApiException ApiClient::_fail(int status, const QByteArray &body)
{
    // This stays the message when the body is not a JSON object or has neither "error" nor
    // "message".
    QString message = QStringLiteral("Erreur ") + QString::number(status);
    std::optional<QString> code;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        const auto textOf = [](const QJsonValue &v) {
            // The text form of any JSON value: strings as they are, others as JSON.
            if (v.isString())
                return v.toString();
            if (v.isBool())
                return QString::fromLatin1(v.toBool() ? "true" : "false");
            // 'g' with 15 significant digits prints 42 as "42", not "42.000000".
            if (v.isDouble())
                return QString::number(v.toDouble(), 'g', 15);
            if (v.isArray())
                return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
            // Null and undefined never reach this lambda, because of the checks below, so the
            // remaining kind is an object.
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        };
        const QJsonValue e = o.value(QStringLiteral("error"));
        const QJsonValue m = o.value(QStringLiteral("message"));
        // "error" wins over "message", and a null field counts as absent. For example,
        // {"error":"x","message":"y"} gives "x", and {"error":{"a":1}} gives {"a":1} as compact
        // JSON.
        if (!e.isUndefined() && !e.isNull())
            message = textOf(e);
        else if (!m.isUndefined() && !m.isNull())
            message = textOf(m);
        const QJsonValue c = o.value(QStringLiteral("code"));
        // A numeric code is ignored, so code stays empty.
        if (c.isString())
            code = c.toString();
    }
    return ApiException(status, message, code);
}

QList<QJsonObject> ApiClient::_list(const QJsonValue &value)
{
    if (!value.isArray())
        throw JsonShapeError("expected a list");
    QList<QJsonObject> out;
    const QJsonArray arr = value.toArray();
    out.reserve(arr.size());
    for (const QJsonValue &v : arr) {
        // One non-object element rejects the whole list instead of being skipped.
        if (!v.isObject())
            throw JsonShapeError("expected a list of objects");
        out.append(v.toObject());
    }
    return out;
}

QJsonObject ApiClient::_map(const QJsonValue &value)
{
    if (!value.isObject())
        throw JsonShapeError("expected an object");
    return value.toObject();
}

static QCoro::Task<QJsonValue> send(QString method, QString path, std::optional<QJsonValue> body,
                                    std::optional<ApiClient::Query> query, QString idempotencyKey)
{
    // The path is joined with a single '/', so endpoint paths are written without a leading slash.
    QUrl url(Env::apiBase() + QLatin1Char('/') + path);
    if (query && !query->isEmpty()) {
        QUrlQuery q;
        // Keys and values are percent-encoded before QUrlQuery sees them, so a '&', '=' or '+' in
        // a search term reaches the server as data. For example, "c++" becomes "c%2B%2B".
        for (const auto &[k, v] : *query)
            q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(k)),
                           QString::fromUtf8(QUrl::toPercentEncoding(v)));
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }

    std::optional<QByteArray> payload;
    const QByteArray verb = method.toUpper().toLatin1();
    const auto encode = [](const QJsonValue &v) -> QByteArray {
        // QJsonDocument holds only arrays and objects; encode scalars by hand.
        if (v.isObject())
            return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        if (v.isArray())
            return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        // A scalar is wrapped in an array and the brackets are cut off: 42 becomes "[42]" and then
        // "42", and "hi" becomes "\"hi\"".
        QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    };
    // Only POST and PUT carry a payload. A PUT without a body sends "{}", a POST without one sends
    // nothing, and other verbs send no payload even when a body is given.
    if (verb == "POST") {
        if (body)
            payload = encode(*body);
    } else if (verb == "PUT") {
        payload = body ? encode(*body) : QByteArray("{}");
    }

    Http::Response res;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The token used is captured before sending, so the renewer can tell whether another
        // request has already replaced it.
        const QString token = ApiClient::_token();
        QNetworkRequest req(url);
        // The headers are rebuilt on each attempt, so the second attempt carries the renewed
        // token.
        for (const auto &[name, value] : ApiClient::_headers(body.has_value()))
            req.setRawHeader(name, value);
        if (!idempotencyKey.isEmpty())
            req.setRawHeader("Idempotency-Key", idempotencyKey.toUtf8());
        res = co_await Http::send(req, verb, payload, ApiClient::timeoutMs());
        // A refused session token is renewed once, then the request goes again.
        if (res.status != 401 || token.isEmpty() || attempt > 0)
            break;
        const bool renewed = co_await SessionToken::renew(token);
        if (!renewed)
            break;
    }
    // The checks run in order: a time-out first, then a request with no HTTP answer (status 0)
    // carrying the transport's error text, then any non-2xx status.
    if (res.timedOut)
        throw ApiException::timeout();
    if (res.status == 0)
        throw ApiException(0, res.errorText);
    if (!res.ok())
        throw ApiClient::_fail(res.status, res.body);
    // An empty body, as in a 204 answer, comes back as a null value.
    if (res.body.isEmpty())
        co_return QJsonValue();
    QJsonParseError err{};
    // Wrap so that a scalar JSON body parses too.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + res.body + "]", &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        co_return QJsonValue();
    co_return doc.array().first();
}

QCoro::Task<QJsonValue> ApiClient::call(QString method, QString path, std::optional<QJsonValue> body,
                                        std::optional<Query> query)
{
    // call never sends an idempotency key, since send adds that header only when the key is not
    // empty.
    return send(std::move(method), std::move(path), std::move(body), std::move(query), QString());
}

QCoro::Task<QJsonValue> ApiClient::callWithKey(QString method, QString path,
                                               std::optional<QJsonValue> body,
                                               QString idempotencyKey)
{
    // callWithKey takes no query string.
    return send(std::move(method), std::move(path), std::move(body), std::nullopt,
                std::move(idempotencyKey));
}

namespace {
// Adds key=value only when the value is given and not empty.
void addIfSet(ApiClient::Query &q, const char *key, const QString &value)
{
    // An empty filter is left out of the query entirely.
    if (!value.isEmpty())
        q.append({QString::fromLatin1(key), value});
}
void addOffset(ApiClient::Query &q, int offset)
{
    // An offset of 0 is not sent, so the first page carries only the limit.
    if (offset > 0)
        q.append({QStringLiteral("offset"), QString::number(offset)});
}
} // namespace

QCoro::Task<QJsonValue> ApiClient::questions(QString q, QString tag, QString country, QString sort,
                                             int limit, int offset)
{
    Query query;
    addIfSet(query, "q", q);
    addIfSet(query, "tag", tag);
    addIfSet(query, "country", country);
    // Sort and limit are always sent, even when sort is empty.
    query.append({QStringLiteral("sort"), sort});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    addOffset(query, offset);
    return call(QStringLiteral("GET"), QStringLiteral("questions"), std::nullopt, query);
}

QCoro::Task<QJsonValue> ApiClient::question(QString id)
{
    return call(QStringLiteral("GET"), QStringLiteral("questions/") + id);
}

QCoro::Task<QJsonValue> ApiClient::listings(QString section, QString status, QString country,
                                            int limit, int offset)
{
    Query query;
    query.append({QStringLiteral("section"), section});
    addIfSet(query, "status", status);
    addIfSet(query, "country", country);
    query.append({QStringLiteral("limit"), QString::number(limit)});
    addOffset(query, offset);
    return call(QStringLiteral("GET"), QStringLiteral("listings"), std::nullopt, query);
}

QCoro::Task<QJsonValue> ApiClient::projects(int limit, int offset)
{
    Query query;
    query.append({QStringLiteral("limit"), QString::number(limit)});
    addOffset(query, offset);
    return call(QStringLiteral("GET"), QStringLiteral("projects"), std::nullopt, query);
}

QCoro::Task<QJsonValue> ApiClient::spaces()
{
    return call(QStringLiteral("GET"), QStringLiteral("spaces"));
}

QCoro::Task<QJsonValue> ApiClient::space(QString slug)
{
    return call(QStringLiteral("GET"), QStringLiteral("spaces/") + slug);
}

QCoro::Task<QJsonValue> ApiClient::contributors()
{
    // This endpoint is always asked for 5 contributors.
    return call(QStringLiteral("GET"), QStringLiteral("contributors"), std::nullopt,
                Query{{QStringLiteral("limit"), QStringLiteral("5")}});
}

QCoro::Task<QJsonValue> ApiClient::stats()
{
    return call(QStringLiteral("GET"), QStringLiteral("stats"));
}

QCoro::Task<QJsonValue> ApiClient::notifications()
{
    return call(QStringLiteral("GET"), QStringLiteral("notifications"));
}

QCoro::Task<QJsonValue> ApiClient::markNotificationsRead()
{
    // A POST without a body, so no payload is sent; Content-Type is sent only when a body is
    // given.
    return call(QStringLiteral("POST"), QStringLiteral("notifications/read"));
}

QCoro::Task<QJsonValue> ApiClient::myProfile()
{
    return call(QStringLiteral("GET"), QStringLiteral("profile"));
}

QCoro::Task<QJsonValue> ApiClient::publicProfile(QString username)
{
    // One path segment: "/" and every other reserved character are encoded.
    return call(QStringLiteral("GET"),
                QStringLiteral("profile/") + QString::fromUtf8(QUrl::toPercentEncoding(username)));
}

QCoro::Task<QJsonValue> ApiClient::blocks()
{
    return call(QStringLiteral("GET"), QStringLiteral("blocks"));
}

QCoro::Task<QJsonValue> ApiClient::exportAccount()
{
    return call(QStringLiteral("GET"), QStringLiteral("account/export"));
}

QCoro::Task<QJsonValue> ApiClient::deleteAccount()
{
    return call(QStringLiteral("DELETE"), QStringLiteral("account"));
}
