#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class Database;
struct HttpRequest;

// Who is calling: nobody, the public (anon) key, or a signed-in member with a live session.
// Every surface (auth, REST function, table queries, realtime, storage) reads it from here and
// maps a refusal to its own error format.
struct AuthContext
{
    enum class Kind { None, Anon, User, Invalid };
    enum class Problem {
        None,
        Malformed,
        BadSignature,
        Expired,
        MissingSub,
        SessionGone,
        UserGone
    };

    Kind kind = Kind::None;
    Problem problem = Problem::None;
    QString role;      // the token's role claim
    QString userId;    // members only
    QString sessionId; // members only
    QString email;
    QJsonObject claims;

    bool isUser() const { return kind == Kind::User; }
    bool isInvalid() const { return kind == Kind::Invalid; }
    QString problemText() const;
};

class AuthResolver
{
public:
    AuthResolver(Database &db, QByteArray secret) : m_db(db), m_secret(std::move(secret)) {}

    const QByteArray &secret() const { return m_secret; }

    // The caller of a request: its bearer token, or its apikey when it sends no bearer.
    AuthContext fromRequest(const HttpRequest &request) const;
    // The caller behind one token. A member token counts only while its session and its
    // member exist (a signed-out or deleted member's token is refused before it expires).
    AuthContext resolve(const QByteArray &token) const;

    // The key a request carries in its apikey header or ?apikey= parameter; empty when none.
    static QByteArray apiKeyOf(const HttpRequest &request);
    // True for a token of this server with the anon role.
    bool isValidApiKey(const QByteArray &key) const;

private:
    Database &m_db;
    QByteArray m_secret;
};
