#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// A signed-in member's session as the auth service issued it. Lives in memory and in the
// credential store only.
struct Session
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresAtMs = 0; // when the access token expires, on this machine's clock
    qint64 expiresIn = 0;   // its lifetime in seconds, as issued
    QJsonObject user;

    QString userId() const;
    QString email() const;
    QJsonObject userMetadata() const;

    // A session from an auth answer, or none when the body does not hold one (an answer
    // needs access_token, refresh_token and expires_in). The expiry is counted from
    // receivedAtMs, so that a wrong clock on either side does not expire a fresh token.
    static std::optional<Session> fromResponse(const QJsonObject &body, qint64 receivedAtMs);
    // What the credential store holds, and back; none for damaged or incomplete data.
    QByteArray toStored() const;
    static std::optional<Session> fromStored(const QByteArray &data);

    bool operator==(const Session &) const = default;
};
