#pragma once

#include "core/rate_limiter.h"
#include "http/http_adapter.h"
#include "rest/rest_query.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class AuthResolver;
class Database;
struct AuthContext;

// /rest/v1: table queries on the tables the program uses directly (news_posts, news_messages,
// user_blocks, reports, notifications) and the function news_status, in the hosted table
// interface's URL language and error shape. Row rules are checked here for every request:
// everyone reads posts and messages; a member reads only their own blocks, reports and
// notifications; a member inserts only as themselves; only the author changes or deletes a
// post or message; on a notification only the read mark may change.
class RestService
{
public:
    struct Config
    {
        int maxBodyBytes = 256 * 1024;
        int newsMinRep = 0;       // reputation needed to publish; verified members always may
        int postLimit = 10;       // news posts per member per hour; 0 disables
        int messageLimit = 30;    // thread messages per member per minute; 0 disables
    };

    RestService(Database &db, const AuthResolver &resolver, Config config);

    // `rest` is the path after /rest/v1.
    HttpResponse handle(const HttpRequest &request, const QStringList &rest);

    // news_status() for a member ("" for a visitor): can_post, min_rep, rep, verified.
    static QJsonObject newsStatus(Database &db, const QString &userId, int minRep);

private:
    struct Call;
    using Row = QList<QPair<QString, QVariant>>; // column values to insert, in order

    HttpResponse run(const HttpRequest &request, const QStringList &rest);
    HttpResponse read(Call &call);
    HttpResponse insert(Call &call);
    HttpResponse update(Call &call);
    HttpResponse remove(Call &call);
    HttpResponse rpc(Call &call, const QString &name);

    Row insertRow(Call &call, const QJsonObject &object, const QStringList &columns);
    void checkMessage(Call &call, Row *row);
    void checkReport(Row *row);
    void takeWrite(RateLimiter &limiter, const QString &uid, const QString &what, int count,
                   const QString &per);
    // The rows of the call's table its filters reach and the caller sees; refuses the whole
    // request when any of them belongs to somebody else.
    QList<qint64> ownedTargets(Call &call, const QString &verb);
    QStringList representation(Call &call, const QList<qint64> &rowIds);

    Database &m_db;
    const AuthResolver &m_resolver;
    Config m_config;
    RateLimiter m_posts;
    RateLimiter m_messages;
};
