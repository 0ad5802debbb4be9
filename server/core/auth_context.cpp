/*
 * Works out who sent a request from its bearer token or apikey. Each token's signature and expiry
 * are checked against the server secret at the current clock. Anon tokens pass on their claims
 * alone, and member tokens must also match rows in users and sessions. Every refusal is recorded
 * as a Problem, which problemText() turns into message text.
 */
#include "core/auth_context.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/jwt.h"
#include "http/http_adapter.h"

QString AuthContext::problemText() const
{
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::Malformed:
        return QStringLiteral("invalid JWT: unable to parse or verify "
                              "signature, token is malformed");
    case Problem::BadSignature:
        return QStringLiteral("invalid JWT: unable to parse or verify "
                              "signature, signature is invalid");
    case Problem::Expired:
        return QStringLiteral("invalid JWT: unable to parse or verify "
                              "signature, token has invalid claims: token is "
                              "expired");
    case Problem::MissingSub:
        return QStringLiteral("invalid claim: missing sub claim");
    case Problem::SessionGone:
        return QStringLiteral("Session from session_id claim in JWT does "
                              "not exist");
    case Problem::UserGone:
        return QStringLiteral("User from sub claim in JWT does not exist");
    }
    return QString();
}

QByteArray AuthResolver::apiKeyOf(const HttpRequest &request)
{
    // A non-empty header wins over the ?apikey= query parameter. A header of only whitespace trims
    // to empty and falls through to the query.
    const QByteArray header = request.header("apikey").trimmed();
    if (!header.isEmpty())
        return header;
    return request.query(QStringLiteral("apikey")).toUtf8();
}

bool AuthResolver::isValidApiKey(const QByteArray &key) const
{
    const Jwt::Verified v = Jwt::verify(key, m_secret, Clock::nowSecs());
    // A verified member token is refused here: only the anon role counts as an API key.
    return v.ok() && v.claims.value(QStringLiteral("role")).toString() == QLatin1String("anon");
}

AuthContext AuthResolver::fromRequest(const HttpRequest &request) const
{
    // The bearer takes precedence, so a request carrying both is judged by its bearer alone. With
    // neither, the default context has Kind::None.
    const QByteArray bearer = request.bearer();
    if (!bearer.isEmpty())
        return resolve(bearer);
    const QByteArray key = apiKeyOf(request);
    if (!key.isEmpty())
        return resolve(key);
    return {};
}

AuthContext AuthResolver::resolve(const QByteArray &token) const
{
    AuthContext c;
    if (token.isEmpty())
        return c;
    const Jwt::Verified v = Jwt::verify(token, m_secret, Clock::nowSecs());
    if (!v.ok()) {
        c.kind = AuthContext::Kind::Invalid;
        // Any failure other than Expired or BadSignature is reported as Malformed.
        c.problem = v.status == Jwt::Verified::Status::Expired ? AuthContext::Problem::Expired
                    : v.status == Jwt::Verified::Status::BadSignature
                        ? AuthContext::Problem::BadSignature
                        : AuthContext::Problem::Malformed;
        return c;
    }
    c.claims = v.claims;
    c.role = v.claims.value(QStringLiteral("role")).toString();
    // Anon tokens need no database lookup, and they leave userId, sessionId and email empty.
    if (c.role == QLatin1String("anon")) {
        c.kind = AuthContext::Kind::Anon;
        return c;
    }
    c.userId = v.claims.value(QStringLiteral("sub")).toString();
    c.sessionId = v.claims.value(QStringLiteral("session_id")).toString();
    c.email = v.claims.value(QStringLiteral("email")).toString();
    // The kind starts as Invalid, so every early return below is a refusal and only the last step
    // sets User. A role other than authenticated also reports MissingSub.
    c.kind = AuthContext::Kind::Invalid;
    if (c.role != QLatin1String("authenticated") || c.userId.isEmpty()) {
        c.problem = AuthContext::Problem::MissingSub;
        return c;
    }
    // The LEFT JOIN still returns the member's row when no session matches. No row means the
    // member is gone. A null s.user_id means the session is missing, belongs to another member, or
    // session_id was absent.
    const auto session =
        m_db.row(QStringLiteral("SELECT s.user_id FROM users u LEFT JOIN sessions s ON s.id = ? "
                                "AND s.user_id = u.id WHERE u.id = ?"),
                 {c.sessionId, c.userId});
    if (!session) {
        c.problem = AuthContext::Problem::UserGone;
        return c;
    }
    if (session->value(QStringLiteral("user_id")).isNull()) {
        c.problem = AuthContext::Problem::SessionGone;
        return c;
    }
    c.kind = AuthContext::Kind::User;
    return c;
}
