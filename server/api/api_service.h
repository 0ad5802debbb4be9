#pragma once

#include "api/api_call.h"
#include "core/rate_limiter.h"
#include "http/http_adapter.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>

class AuthResolver;
class Database;

// The platform's REST function under /functions/v1/api: every endpoint the program calls,
// with its ownership rules (only authors edit or delete what they wrote), a per-member write
// limit, a body size limit, replay-safe writes (Idempotency-Key) and the program's error
// format {"error", "code"}.
class ApiService
{
public:
    struct Config
    {
        int maxBodyBytes = 256 * 1024;
        int writeLimit = 120; // writes per member per minute; 0 disables
    };

    ApiService(Database &db, const AuthResolver &resolver, Config config);

    // `rest` is the path after /functions/v1/api.
    HttpResponse handle(const HttpRequest &request, const QStringList &rest);

    // Puts the country and technology spaces of the catalogue in place (idempotent).
    static void ensureSpaces(Database &db);

    struct Result
    {
        int status = 200;
        std::optional<QJsonValue> body; // none: an empty answer
    };

private:
    using Handler = Result (ApiService::*)(const ApiCall &);
    struct Route
    {
        QByteArray method;
        QStringList pattern; // literal segments, or "*" for one variable segment
        Handler handler;
    };

    HttpResponse run(const HttpRequest &request, const QStringList &rest);
    HttpResponse replayOrRun(const ApiCall &call, Handler handler);
    static HttpResponse toHttp(const Result &result);

    // Questions, answers, votes, comments (api_questions.cpp).
    Result listQuestions(const ApiCall &call);
    Result getQuestion(const ApiCall &call);
    Result askQuestion(const ApiCall &call);
    Result editQuestion(const ApiCall &call);
    Result deleteQuestion(const ApiCall &call);
    Result postAnswer(const ApiCall &call);
    Result editAnswer(const ApiCall &call);
    Result deleteAnswer(const ApiCall &call);
    Result acceptAnswer(const ApiCall &call);
    Result voteAnswer(const ApiCall &call);
    Result postComment(const ApiCall &call);
    Result deleteComment(const ApiCall &call);
    QJsonObject answerRecord(qint64 id);
    QJsonObject commentRecord(qint64 id);

    // Listings (api_listings.cpp).
    Result listListings(const ApiCall &call);
    Result publishListing(const ApiCall &call);
    Result deleteListing(const ApiCall &call);

    // Projects (api_projects.cpp).
    Result listProjects(const ApiCall &call);
    Result addProject(const ApiCall &call);
    Result editProject(const ApiCall &call);
    Result deleteProject(const ApiCall &call);
    Result rateProject(const ApiCall &call);
    QJsonObject projectBody(const ApiCall &call);

    // Spaces, contributors, figures (api_spaces.cpp).
    Result listSpaces(const ApiCall &call);
    Result getSpace(const ApiCall &call);
    Result contributors(const ApiCall &call);
    Result stats(const ApiCall &call);

    // Members: notifications, profiles, blocks, reports, account (api_members.cpp).
    Result notifications(const ApiCall &call);
    Result markNotificationsRead(const ApiCall &call);
    Result myProfile(const ApiCall &call);
    Result saveProfile(const ApiCall &call);
    Result publicProfile(const ApiCall &call);
    Result blocks(const ApiCall &call);
    Result block(const ApiCall &call);
    Result unblock(const ApiCall &call);
    Result report(const ApiCall &call);
    Result exportAccount(const ApiCall &call);
    Result deleteAccount(const ApiCall &call);

    // A notification for `userId` about `actorId`'s action, unless it is their own or the
    // recipient has blocked the actor.
    void notify(const QString &userId, const QString &actorId, const QString &type,
                qint64 questionId, std::optional<qint64> answerId, std::optional<qint64> commentId);
    // The author of a row, or 404 when the row does not exist.
    QString authorOf(const ApiCall &call, const QString &table, qint64 id);
    // 403 unless the caller wrote it.
    void requireAuthor(const ApiCall &call, const QString &table, qint64 id);

    Database &m_db;
    const AuthResolver &m_resolver;
    Config m_config;
    RateLimiter m_writes;
    QList<Route> m_routes;
};

// SQL condition hiding rows whose author (column `authorColumn`) the viewer (first bound value)
// has blocked. Signed out, the viewer is bound as "" and nothing is hidden.
QString notBlockedSql(const QString &authorColumn);
