/*
 * Builds and restores Session values. fromResponse turns an auth answer into a session whose
 * expiry is an absolute time on the local clock. toStored writes the session as compact JSON, and
 * fromStored reads that JSON back, rejecting damaged or incomplete data. The accessors read keys
 * of the user object and give an empty string or object when a key is missing.
 */
#include "data/backend/session.h"

#include <QJsonDocument>
#include <QJsonParseError>

QString Session::userId() const
{
    return user.value(QStringLiteral("id")).toString();
}

QString Session::email() const
{
    return user.value(QStringLiteral("email")).toString();
}

QJsonObject Session::userMetadata() const
{
    return user.value(QStringLiteral("user_metadata")).toObject();
}

std::optional<Session> Session::fromResponse(const QJsonObject &body, qint64 receivedAtMs)
{
    const QJsonValue access = body.value(QStringLiteral("access_token"));
    const QJsonValue refresh = body.value(QStringLiteral("refresh_token"));
    const QJsonValue expiresIn = body.value(QStringLiteral("expires_in"));
    // An empty token, or an expires_in that is not a JSON number (even a text such as "3600"),
    // rejects the whole answer instead of producing a half-filled session.
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() ||
        refresh.toString().isEmpty() || !expiresIn.isDouble())
        return std::nullopt;
    Session s;
    s.accessToken = access.toString();
    s.refreshToken = refresh.toString();
    s.tokenType = body.value(QStringLiteral("token_type")).toString(QStringLiteral("bearer"));
    // A negative lifetime is clamped to 0, so the token is already due at receivedAtMs, and a
    // fraction is truncated. Example: expires_in 3600 received at 1000 ms gives expiresAtMs
    // 3601000.
    s.expiresIn = qMax<qint64>(0, qint64(expiresIn.toDouble()));
    s.expiresAtMs = receivedAtMs + s.expiresIn * 1000;
    s.user = body.value(QStringLiteral("user")).toObject();
    return s;
}

QByteArray Session::toStored() const
{
    QJsonObject o;
    o.insert(QStringLiteral("access_token"), accessToken);
    o.insert(QStringLiteral("refresh_token"), refreshToken);
    o.insert(QStringLiteral("token_type"), tokenType);
    // JSON has only double numbers, so both times are written as doubles; millisecond times stay
    // exact well within the 2^53 limit.
    o.insert(QStringLiteral("expires_at_ms"), double(expiresAtMs));
    o.insert(QStringLiteral("expires_in"), double(expiresIn));
    o.insert(QStringLiteral("user"), user);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Session> Session::fromStored(const QByteArray &data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Session s;
    s.accessToken = o.value(QStringLiteral("access_token")).toString();
    s.refreshToken = o.value(QStringLiteral("refresh_token")).toString();
    s.tokenType = o.value(QStringLiteral("token_type")).toString(QStringLiteral("bearer"));
    s.expiresAtMs = qint64(o.value(QStringLiteral("expires_at_ms")).toDouble());
    s.expiresIn = qint64(o.value(QStringLiteral("expires_in")).toDouble());
    s.user = o.value(QStringLiteral("user")).toObject();
    // Unlike fromResponse, this also needs a user id. Missing expiry fields are not refused: they
    // read as 0, which leaves expiresAtMs in the past.
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty() || s.userId().isEmpty())
        return std::nullopt;
    return s;
}
