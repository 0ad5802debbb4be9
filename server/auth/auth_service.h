#pragma once

#include "core/rate_limiter.h"
#include "http/http_adapter.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class AuthResolver;
class Database;

// /auth/v1: password sign-in, rotating refresh tokens, sign-up with metadata (auto-confirmed,
// or confirmed through a mailed link), password recovery, sign-out by scope, the current user
// and password change, and the /verify links. Wire-compatible with the hosted auth service:
// same paths, bodies, status codes and error codes.
class AuthService
{
public:
    struct Config
    {
        bool confirmEmail = false;
        int jwtExpSecs = 3600;
        QString baseUrl;           // where mail links point and redirects fall back to
        QStringList redirectAllow; // extra accepted redirect_to prefixes
        QString mailDir;           // where mails are written (there is no mail server here)
        int authLimit = 30;        // calls per client address per minute
    };

    AuthService(Database &db, const AuthResolver &resolver, Config config);

    // `rest` is the path after /auth/v1.
    HttpResponse handle(const HttpRequest &request, const QStringList &rest);

    // Creates a member and their profile in the caller's transaction. `passwordHash` may be
    // empty (a member who cannot sign in, as the demo members). Throws DbError; returns the id.
    static QString createMember(Database &db, const QString &email, const QByteArray &passwordHash,
                                const QJsonObject &metadata, const QString &username,
                                bool confirmed);
    static bool usernameTaken(Database &db, const QString &username,
                              const QString &exceptUserId = QString());

private:
    HttpResponse signUp(const HttpRequest &request);
    HttpResponse token(const HttpRequest &request);
    HttpResponse passwordGrant(const HttpRequest &request, const QJsonObject &body);
    HttpResponse refreshGrant(const HttpRequest &request, const QJsonObject &body);
    HttpResponse recover(const HttpRequest &request);
    HttpResponse verify(const HttpRequest &request);
    HttpResponse logout(const HttpRequest &request);
    HttpResponse getUser(const HttpRequest &request);
    HttpResponse putUser(const HttpRequest &request);

    // The member behind the bearer token, or the error answer (401/403) in `refusal`.
    bool requireUser(const HttpRequest &request, QJsonObject *user, QString *sessionId,
                     HttpResponse *refusal);
    QJsonObject session(const QJsonObject &userRow, const QString &sessionId, const QString &method,
                        const QByteArray &refreshToken);
    QJsonObject newSession(const QString &userId, const QString &method); // session + tokens
    QString redirectTarget(const QString &wanted, const QString &fallbackPath) const;
    QByteArray makeOneTimeToken(const QString &userId, const QString &kind,
                                const QString &redirectTo);
    void writeMail(const QString &to, const QString &subject, const QString &text);
    bool overAuthLimit(const HttpRequest &request, HttpResponse *refusal);

    Database &m_db;
    const AuthResolver &m_resolver;
    Config m_config;
    RateLimiter m_perAddress;  // auth calls per client address
    RateLimiter m_mailPerUser; // one mail per address per 60 s
};
