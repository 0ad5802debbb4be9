/*
 * Serves the table interface: handle wraps run, which resolves the caller, checks the schema,
 * Accept and Prefer headers, routes to rpc or to an exposed catalog table, and parses the query
 * items through RestQuery. GET goes to read; POST, PATCH and DELETE go to insert, update and
 * remove inside m_db.transaction. Any RestError thrown below becomes a JSON answer in handle,
 * while database constraint errors become 409 or 400 and other failures 500. Writes apply the
 * program's rules before their SQL: insertable and updatable column lists, an owner column that
 * must be the caller, text lengths, per-table checks for posts, messages and reports, and
 * per-member rate limits. Rows are built as JSON text in SQL and joined into answers without being
 * parsed again.
 */
#include "rest/rest_service.h"

#include "core/auth_context.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/log.h"
#include "core/text_rules.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using RestQuery::Filter;
using RestQuery::OrderTerm;
using RestQuery::SelectItem;

// Caps a read's limit and an insert's array; a larger limit is lowered, and a larger array is
// refused.
constexpr int kMaxRows = 1000; // the most rows one answer or one insert holds
// Seen inside Accept, this type asks for one object instead of an array, and it is then the
// answer's content type too.
const char kObjectType[] = "application/vnd.pgrst.object+json";

struct Limits
{
    // Compared with the trimmed length, while max is compared with the full length.
    int min;
    int max;
};

// Lengths the program's own inputs enforce; the server refuses what they would refuse.
const QHash<QString, Limits> &textLimits()
{
    // Keyed by "table.column"; a column not listed here has no length rule.
    static const QHash<QString, Limits> limits = {
        {QStringLiteral("news_posts.body"), {1, 2000}},
        {QStringLiteral("news_posts.image_url"), {1, 500}},
        {QStringLiteral("news_posts.link_url"), {1, 500}},
        {QStringLiteral("news_posts.link_title"), {0, 300}},
        {QStringLiteral("news_posts.link_desc"), {0, 1000}},
        {QStringLiteral("news_posts.link_site"), {0, 200}},
        {QStringLiteral("news_messages.body"), {1, 1000}},
        {QStringLiteral("reports.target_type"), {1, 20}},
        {QStringLiteral("reports.target_id"), {1, 64}},
        {QStringLiteral("reports.reason"), {1, 1000}},
    };
    return limits;
}

// What a report may point at, and the table that holds it.
const QHash<QString, QString> &reportTargets()
{
    // Maps a report's target_type to its table, and checkReport writes that table name into its
    // SQL.
    static const QHash<QString, QString> targets = {
        {QStringLiteral("news_post"), QStringLiteral("news_posts")},
        {QStringLiteral("news_message"), QStringLiteral("news_messages")},
        {QStringLiteral("question"), QStringLiteral("questions")},
        {QStringLiteral("answer"), QStringLiteral("answers")},
        {QStringLiteral("comment"), QStringLiteral("comments")},
        {QStringLiteral("user"), QStringLiteral("profiles")},
    };
    return targets;
}

[[noreturn]] void checkViolation(const QString &table, const QString &constraint,
                                 const QString &details)
{
    throw RestError(400, QStringLiteral("23514"),
                    QStringLiteral("new row for relation \"%1\" violates check constraint \"%2\"")
                        .arg(table, constraint),
                    details);
}

[[noreturn]] void rowRuleViolation(const QString &table, const QString &details = QString())
{
    // 403 with the database's permission code; details becomes JSON null when none is given.
    throw RestError(403, QStringLiteral("42501"),
                    QStringLiteral("new row violates row-level security policy for table \"%1\"")
                        .arg(table),
                    details.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(details));
}

[[noreturn]] void notPermitted(const QString &what)
{
    throw RestError(403, QStringLiteral("42501"), QStringLiteral("permission denied for %1").arg(what));
}

// The checks a column value passes, on insert and on update alike: the program's lengths,
// bodies that are never null, and link and picture addresses that are web addresses.
void checkValue(const TableSpec &table, const QString &column, const QVariant &value)
{
    // Null passes every check except for a column named body, on any table.
    if (value.isNull()) {
        if (column == QLatin1String("body"))
            throw RestError(400, QStringLiteral("23502"),
                            QStringLiteral("null value in column \"body\" of relation \"%1\" "
                                           "violates not-null constraint")
                                .arg(table.name));
        return;
    }
    const QString text = value.toString();
    const auto limits = textLimits().find(table.name + QLatin1Char('.') + column);
    // Example: a news_messages body of three blanks trims to 0, below the minimum of 1, and is
    // refused as news_messages_body_check.
    if (limits != textLimits().end() &&
        (text.trimmed().size() < limits->min || text.size() > limits->max))
        checkViolation(table.name, QStringLiteral("%1_%2_check").arg(table.name, column),
                       QStringLiteral("%1: %2 to %3 characters")
                           .arg(column)
                           .arg(limits->min)
                           .arg(limits->max));
    // The address rules apply to news_posts only.
    if (table.name != QLatin1String("news_posts"))
        return;
    if (column == QLatin1String("link_url") &&
        (!text.startsWith(QLatin1String("https://")) || !TextRules::isUrl(text)))
        checkViolation(table.name, QStringLiteral("news_posts_link_url_check"),
                       QStringLiteral("link_url must be an https address"));
    if (column == QLatin1String("image_url") && !TextRules::isUrl(text))
        checkViolation(table.name, QStringLiteral("news_posts_image_url_check"),
                       QStringLiteral("image_url must be an http(s) address"));
}

bool hasColumn(const QList<QPair<QString, QVariant>> &row, const QString &column)
{
    return std::any_of(row.begin(), row.end(),
                       [&column](const auto &kv) { return kv.first == column; });
}

QString idsJson(const QList<qint64> &ids)
{
    // Row ids as a compact JSON array such as [4,7], bound as one parameter and expanded by
    // json_each, so any number of ids takes a single placeholder.
    QJsonArray a;
    for (qint64 id : ids)
        a.append(id);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QByteArray jsonArrayText(const QStringList &rows)
{
    // The rows are already JSON text and are joined without being parsed.
    return '[' + rows.join(QLatin1Char(',')).toUtf8() + ']';
}

} // namespace

// The state of one request, filled in by run and read by the handlers; it holds a reference to the
// request and must not outlive it.
struct RestService::Call
{
    const HttpRequest &http;
    AuthContext auth;
    const TableSpec *table = nullptr;
    bool single = false;
    QString prefersReturn; // "representation", "minimal" or "" (the default: minimal)
    QString selectText;
    bool hasSelect = false;
    QList<Filter> filters;
    QList<OrderTerm> order;
    std::optional<int> limit;
    int offset = 0;
    std::optional<QStringList> columns; // ?columns= of a bulk insert
    QJsonValue body;

    // Empty for any caller that is not a signed-in member, which makes reader rules see a visitor.
    QString viewer() const { return auth.isUser() ? auth.userId : QString(); }
    const QString &uid() const
    {
        // Every write path calls this first, even when it ignores the result, so that visitors get
        // 401; table must already be set because the message names it.
        if (!auth.isUser())
            throw RestError(401, QStringLiteral("42501"),
                            QStringLiteral("permission denied for table %1").arg(table->name));
        return auth.userId;
    }
    bool representation() const { return prefersReturn == QLatin1String("representation"); }
};

// The limiter windows of 3600 and 60 match the "hour" and "minute" named in the 429 messages.
RestService::RestService(Database &db, const AuthResolver &resolver, Config config)
    : m_db(db)
    , m_resolver(resolver)
    , m_config(config)
    , m_posts(config.postLimit, 3600)
    , m_messages(config.messageLimit, 60)
{}

QJsonObject RestService::newsStatus(Database &db, const QString &userId, int minRep)
{
    qint64 rep = 0;
    bool verified = false;
    if (!userId.isEmpty()) {
        // The LEFT JOIN gives rep 0 to a member with no member_rep row, and an unknown id returns
        // no row, which leaves both values at their defaults.
        const auto row = db.row(QStringLiteral("SELECT COALESCE(r.rep, 0) AS rep, "
                                               "p.verified_until FROM profiles p LEFT JOIN "
                                               "member_rep r ON r.user_id = p.id WHERE p.id = ?"),
                                {userId});
        if (row) {
            rep = row->value(QStringLiteral("rep")).toInteger();
            const QString until = row->value(QStringLiteral("verified_until")).toString();
            // The stored and current times are compared as ISO text, so verified means
            // verified_until is still in the future.
            verified = !until.isEmpty() && until > Clock::nowIso();
        }
    }
    // A visitor can never post; a member can post when verified or when rep reaches minRep.
    return QJsonObject{{QStringLiteral("can_post"),
                        !userId.isEmpty() && (verified || rep >= minRep)},
                       {QStringLiteral("min_rep"), minRep},
                       {QStringLiteral("rep"), rep},
                       {QStringLiteral("verified"), verified}};
}

HttpResponse RestService::handle(const HttpRequest &request, const QStringList &rest)
{
    try {
        return run(request, rest);
    } catch (const RestError &e) {
        // Extra headers, such as Retry-After, are copied onto the answer.
        HttpResponse r = HttpResponse::json(e.status(), e.body());
        for (const auto &[name, value] : e.headers())
            r.withHeader(name, value);
        return r;
    } catch (const DbError &e) {
        Log::error(QStringLiteral("rest: database error on %1 %2: %3")
                       .arg(QString::fromLatin1(request.method), request.path,
                            QString::fromUtf8(e.what())));
        // A database error that is not a constraint error falls through to the 500 answer below.
        if (e.constraint()) {
            // Every rule is checked before writing; a constraint that still fails is a race
            // (a row removed meanwhile) and is reported in the database's terms.
            const QString text = QString::fromUtf8(e.what());
            // The error text is only searched for the constraint kind; it is logged above but not
            // sent to the client.
            if (text.contains(QLatin1String("UNIQUE")))
                return HttpResponse::json(
                    409, RestError(409, QStringLiteral("23505"),
                                   QStringLiteral("duplicate key value violates unique constraint"))
                             .body());
            if (text.contains(QLatin1String("FOREIGN KEY")))
                return HttpResponse::json(
                    409, RestError(409, QStringLiteral("23503"),
                                   QStringLiteral("insert or update violates foreign key "
                                                  "constraint"))
                             .body());
            return HttpResponse::json(
                400, RestError(400, QStringLiteral("23514"),
                               QStringLiteral("new row violates a check constraint"))
                         .body());
        }
    } catch (const std::exception &e) {
        // Any other exception is logged and answered with the generic 500.
        Log::error(QStringLiteral("rest: failure on %1 %2: %3")
                       .arg(QString::fromLatin1(request.method), request.path,
                            QString::fromUtf8(e.what())));
    }
    return HttpResponse::json(
        500, RestError(500, QStringLiteral("XX000"), QStringLiteral("internal server error")).body());
}

HttpResponse RestService::run(const HttpRequest &request, const QStringList &rest)
{
    Call call{request, m_resolver.fromRequest(request)};
    // A bad or expired token is refused with 401 before anything else is read; an expired one gets
    // PGRST303 and its own WWW-Authenticate description.
    if (call.auth.isInvalid()) {
        const bool expired = call.auth.problem == AuthContext::Problem::Expired;
        HttpResponse r = HttpResponse::json(
            401, RestError(401, expired ? QStringLiteral("PGRST303") : QStringLiteral("PGRST301"),
                           expired ? QStringLiteral("JWT expired") : call.auth.problemText())
                     .body());
        r.withHeader("WWW-Authenticate",
                     expired ? QByteArray("Bearer error=\"invalid_token\", error_description=\"JWT "
                                          "expired\"")
                             : QByteArray("Bearer error=\"invalid_token\""));
        return r;
    }

    // The schema headers, when sent, must name the one schema there is.
    for (const char *name : {"accept-profile", "content-profile"}) {
        const QByteArray profile = request.header(name).trimmed();
        // A missing header or "public" passes.
        if (!profile.isEmpty() && profile != "public")
            throw RestError(406, QStringLiteral("PGRST106"),
                            QStringLiteral("The schema must be one of the following: public"));
    }
    const QByteArray accept = request.header("accept").trimmed().toLower();
    if (accept.contains("application/vnd.pgrst.object"))
        call.single = true;
    else if (!accept.isEmpty() && !accept.contains("application/json") && !accept.contains("*/*"))
        throw RestError(406, QStringLiteral("PGRST107"),
                        QStringLiteral("None of these media types are available: %1")
                            .arg(QString::fromLatin1(accept.left(200))));
    // Only return= is read, and the last one wins; any value other than representation gives a
    // minimal answer.
    for (const QByteArray &pref : request.header("prefer").split(',')) {
        const QByteArray p = pref.trimmed();
        if (p.startsWith("return="))
            call.prefersReturn = QString::fromLatin1(p.mid(7));
    }

    // /rpc/<name> is routed before the table lookup, so call.table stays null on that path.
    if (rest.size() == 2 && rest[0] == QLatin1String("rpc"))
        return rpc(call, rest[1]);
    if (rest.size() != 1)
        throw RestError(404, QStringLiteral("PGRST125"),
                        QStringLiteral("Invalid path specified in request URL"));
    call.table = TableCatalog::find(rest[0]);
    // An unknown table and one that is not exposed get the same 404.
    if (!call.table || !call.table->exposed)
        throw RestError(404, QStringLiteral("PGRST205"),
                        QStringLiteral("Could not find the table 'public.%1' in the schema cache")
                            .arg(rest[0].left(100)));

    // A repeated select, order, limit or offset keeps its last value, while every key not named
    // here is a filter on that column, and all filters are joined with AND.
    for (const auto &[key, value] : request.queryItems) {
        if (key == QLatin1String("select")) {
            call.selectText = value;
            call.hasSelect = true;
        } else if (key == QLatin1String("order")) {
            call.order = RestQuery::parseOrder(*call.table, value);
        } else if (key == QLatin1String("limit")) {
            call.limit = RestQuery::parseCount(key, value);
        } else if (key == QLatin1String("offset")) {
            call.offset = RestQuery::parseCount(key, value);
        } else if (key == QLatin1String("columns")) {
            QStringList names;
            for (const QString &n : value.split(QLatin1Char(','))) {
                // Names are trimmed and unquoted here, and insert checks them against the catalog.
                QString name = n.trimmed();
                if (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                    name = name.mid(1, name.size() - 2);
                names.append(name);
            }
            call.columns = names;
        } else if (key == QLatin1String("apikey")) {
            continue; // the gateway's key, already checked
        } else if (key == QLatin1String("or") || key == QLatin1String("and") ||
                   key == QLatin1String("not") || key == QLatin1String("on_conflict")) {
            // These keys would otherwise be read as filters on columns with those names.
            throw RestError(400, QStringLiteral("PGRST100"),
                            QStringLiteral("\"%1\" is not supported by this server").arg(key));
        } else {
            call.filters.append(RestQuery::parseFilter(*call.table, key, value));
        }
    }
    // Parsed now so that a bad column list is refused before anything is written.
    RestQuery::parseSelect(*call.table, call.selectText);

    const QByteArray &method = request.method;
    if (method == "GET")
        return read(call);
    if (method != "POST" && method != "PATCH" && method != "DELETE")
        throw RestError(405, QStringLiteral("PGRST117"),
                        QStringLiteral("Unsupported HTTP method: %1")
                            .arg(QString::fromLatin1(method)));
    // limit, offset and order are refused for PATCH and DELETE.
    if ((call.limit || call.offset || !call.order.isEmpty()) && method != "POST")
        throw RestError(400, QStringLiteral("PGRST100"),
                        QStringLiteral("limit, offset and order are not supported on %1 by this "
                                       "server")
                            .arg(QString::fromLatin1(method)));
    // The size is checked before the body is parsed.
    if (request.body.size() > m_config.maxBodyBytes)
        throw RestError(413, QStringLiteral("PGRST413"),
                        QStringLiteral("Payload too large: at most %1 bytes")
                            .arg(m_config.maxBodyBytes));
    // Only a DELETE with a blank body skips parsing; every other write needs a JSON array or
    // object, so an empty POST or PATCH is refused with PGRST102.
    if (method != "DELETE" || !request.body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || doc.isNull())
            throw RestError(400, QStringLiteral("PGRST102"),
                            QStringLiteral("Empty or invalid json"));
        call.body = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    // Each write and all of its checks run in one transaction, so a refusal thrown after some rows
    // were written leaves none of them behind.
    return m_db.transaction([&] {
        if (method == "POST")
            return insert(call);
        if (method == "PATCH")
            return update(call);
        return remove(call);
    });
}

// ---- answers ----------------------------------------------------------------------------------

namespace {

HttpResponse rowsAnswer(int status, const QStringList &rows, bool single, bool withRange)
{
    if (single) {
        // Example: an object request that reaches 3 rows is refused with details "The result
        // contains 3 rows".
        if (rows.size() != 1)
            throw RestError(406, QStringLiteral("PGRST116"),
                            QStringLiteral("Cannot coerce the result to a single JSON object"),
                            QStringLiteral("The result contains %1 rows").arg(rows.size()));
        return HttpResponse::bytes(status, rows.first().toUtf8(),
                                   QByteArray(kObjectType) + "; charset=utf-8");
    }
    HttpResponse r =
        HttpResponse::bytes(status, jsonArrayText(rows), "application/json; charset=utf-8");
    if (withRange)
        r.withHeader("Content-Range",
                     rows.isEmpty() ? QByteArray("*/*")
                                    : "0-" + QByteArray::number(rows.size() - 1) + "/*");
    return r;
}

QStringList texts(const QList<QJsonObject> &rows)
{
    QStringList out;
    for (const QJsonObject &r : rows)
        out.append(r.value(QStringLiteral("r")).toString());
    return out;
}

} // namespace

HttpResponse RestService::read(Call &call)
{
    const TableSpec &t = *call.table;
    // Parsed again here, because the parse in run only validated the text.
    const QList<SelectItem> select = RestQuery::parseSelect(t, call.selectText);
    QVariantList binds;
    // Binds are appended in text order: select keys and embedded reader ids, the reader rule, the
    // filters, then limit and offset.
    QString sql = QStringLiteral("SELECT ");
    sql += RestQuery::rowJsonSql(t, select, QStringLiteral("t0"), call.viewer(), &binds);
    sql += QStringLiteral(" AS r FROM %1 t0 WHERE ").arg(t.name);
    sql += RestQuery::visibleSql(t, QStringLiteral("t0"), call.viewer(), &binds);
    sql += QStringLiteral(" AND ") + RestQuery::filterSql(call.filters, QStringLiteral("t0"), &binds);
    sql += QStringLiteral(" ORDER BY ") + RestQuery::orderSql(call.order, QStringLiteral("t0"));
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    // A missing limit means kMaxRows, and a larger one is lowered to it: limit=5000 returns at
    // most 1000 rows.
    binds << std::min(call.limit.value_or(kMaxRows), kMaxRows) << call.offset;
    return rowsAnswer(200, texts(m_db.rows(sql, binds)), call.single, true);
}

QStringList RestService::representation(Call &call, const QList<qint64> &rowIds)
{
    const TableSpec &t = *call.table;
    const QList<SelectItem> select = RestQuery::parseSelect(t, call.selectText);
    QVariantList binds;
    QString sql = QStringLiteral("SELECT ");
    sql += RestQuery::rowJsonSql(t, select, QStringLiteral("t0"), call.viewer(), &binds);
    // Re-reads the written rows by row id with the caller's select list and reader rule, so rows
    // the caller may not read are left out and the list can be shorter than rowIds.
    sql += QStringLiteral(" AS r FROM %1 t0 WHERE t0.rowid IN (SELECT value FROM json_each(?)) "
                          "AND ")
               .arg(t.name);
    // Appended after the select binds and before the reader rule's, matching the placeholder
    // order.
    binds.append(idsJson(rowIds));
    sql += RestQuery::visibleSql(t, QStringLiteral("t0"), call.viewer(), &binds);
    sql += QStringLiteral(" ORDER BY t0.rowid");
    return texts(m_db.rows(sql, binds));
}

// ---- writes -----------------------------------------------------------------------------------

void RestService::takeWrite(RateLimiter &limiter, const QString &uid, const QString &what,
                            int count, const QString &per)
{
    // A wait above zero is the number of seconds before the member may write again: 12 becomes
    // "Try again in 12 s." and Retry-After: 12.
    const int wait = limiter.take(uid);
    if (wait <= 0)
        return;
    throw RestError(429, QStringLiteral("PT429"),
                    QStringLiteral("rate limit exceeded: at most %1 %2 per %3")
                        .arg(count)
                        .arg(what, per),
                    QStringLiteral("Try again in %1 s.").arg(wait))
        .withHeader("Retry-After", QByteArray::number(wait));
}

RestService::Row RestService::insertRow(Call &call, const QJsonObject &object,
                                        const QStringList &columns)
{
    const TableSpec &t = *call.table;
    const QString &uid = call.uid();
    Row row;
    // With ?columns=, only those names are read from each object and its other keys are ignored;
    // without it, every key of the object is a column.
    const QStringList keys = call.columns ? columns : object.keys();
    for (const QString &key : keys) {
        const ColumnSpec *c = t.column(key);
        if (!c)
            throw RestError(400, QStringLiteral("PGRST204"),
                            QStringLiteral("Could not find the '%1' column of '%2' in the schema "
                                           "cache")
                                .arg(key.left(100), t.name));
        // Every column must be on the table's insertable list; otherwise the request gets 403.
        if (!t.insertable.contains(key))
            notPermitted(QStringLiteral("column %1 of table %2").arg(key, t.name));
        row.append({key, RestQuery::fromJson(t, *c, object.value(key))});
    }
    // The owner is the caller: by default, and necessarily.
    bool hasOwner = false;
    // An owner value that is given must be the caller's id, or the request gets 403; when absent,
    // the caller's id is put first.
    for (auto &[key, value] : row) {
        if (key != t.writeOwner)
            continue;
        hasOwner = true;
        if (value.toString() != uid)
            rowRuleViolation(t.name);
    }
    if (!hasOwner)
        row.prepend({t.writeOwner, uid});
    for (const auto &[key, value] : row)
        checkValue(t, key, value);
    // A table with a body column still has its body checked when the request omits it, which
    // refuses the row as a null body.
    if (t.column(QStringLiteral("body")) && !hasColumn(row, QStringLiteral("body")))
        checkValue(t, QStringLiteral("body"), QVariant());
    return row;
}

void RestService::checkMessage(Call &call, Row *row)
{
    QVariant post;
    QVariant replyTo;
    for (const auto &[key, value] : *row) {
        if (key == QLatin1String("post_id"))
            post = value;
        else if (key == QLatin1String("reply_to"))
            replyTo = value;
    }
    // post_id must be present and not null before it is looked up.
    if (post.isNull())
        throw RestError(400, QStringLiteral("23502"),
                        QStringLiteral("null value in column \"post_id\" of relation "
                                       "\"news_messages\" violates not-null constraint"));
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM news_posts WHERE id = ?"), {post})
            .toInt() == 0)
        throw RestError(409, QStringLiteral("23503"),
                        QStringLiteral("insert or update on table \"news_messages\" violates "
                                       "foreign key constraint \"news_messages_post_id_fkey\""),
                        QStringLiteral("Key (post_id)=(%1) is not present in table "
                                       "\"news_posts\".")
                            .arg(post.toString()));
    if (!replyTo.isNull()) {
        const QVariant thread = m_db.scalar(
            QStringLiteral("SELECT post_id FROM news_messages WHERE id = ?"), {replyTo});
        // Refused when no message has that id, or when the message found has no thread.
        if (!thread.isValid() || thread.isNull())
            throw RestError(409, QStringLiteral("23503"),
                            QStringLiteral("insert or update on table \"news_messages\" violates "
                                           "foreign key constraint "
                                           "\"news_messages_reply_to_fkey\""),
                            QStringLiteral("Key (reply_to)=(%1) is not present in table "
                                           "\"news_messages\".")
                                .arg(replyTo.toString()));
        // Thread ids are compared as integers, so a reply must stay inside the post it answers.
        if (thread.toLongLong() != post.toLongLong())
            checkViolation(QStringLiteral("news_messages"),
                           QStringLiteral("news_messages_reply_to_check"),
                           QStringLiteral("reply_to must be a message of the same thread"));
    }
    // The rate limit comes after every other check has passed.
    takeWrite(m_messages, call.auth.userId, QStringLiteral("thread messages"),
              m_config.messageLimit, QStringLiteral("minute"));
}

void RestService::checkReport(Row *row)
{
    QString type;
    QString target;
    for (const auto &[key, value] : *row) {
        if (key == QLatin1String("target_type"))
            type = value.toString();
        else if (key == QLatin1String("target_id"))
            target = value.toString();
    }
    // Each of the three columns must be present with a non-null value.
    for (const char *column : {"target_type", "target_id", "reason"}) {
        bool present = false;
        for (const auto &[key, value] : *row)
            present = present || (key == QLatin1String(column) && !value.isNull());
        if (!present)
            throw RestError(400, QStringLiteral("23502"),
                            QStringLiteral("null value in column \"%1\" of relation \"reports\" "
                                           "violates not-null constraint")
                                .arg(QLatin1String(column)));
    }
    // An unknown type finds no table and is refused as a check violation.
    const QString table = reportTargets().value(type);
    if (table.isEmpty())
        checkViolation(QStringLiteral("reports"), QStringLiteral("reports_target_type_check"),
                       QStringLiteral("target_type is one of news_post, news_message, question, "
                                      "answer, comment, user"));
    // The table name comes from our own list above.
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CAST(id AS TEXT) = ?").arg(table),
                    {target})
            .toInt() == 0)
        throw RestError(409, QStringLiteral("23503"),
                        QStringLiteral("the reported %1 does not exist").arg(type),
                        QStringLiteral("Key (target_id)=(%1) is not present in table \"%2\".")
                            .arg(target.left(64), table));
}

HttpResponse RestService::insert(Call &call)
{
    const TableSpec &t = *call.table;
    // Visitors get 401 here, before the table's permissions are looked at.
    const QString &uid = call.uid();
    // An empty insertable list means the table takes no inserts.
    if (t.insertable.isEmpty())
        notPermitted(QStringLiteral("table %1").arg(t.name));
    QList<QJsonObject> objects;
    // An object is one row, and an array holds up to kMaxRows objects; an empty array inserts
    // nothing.
    if (call.body.isObject()) {
        objects.append(call.body.toObject());
    } else {
        const QJsonArray array = call.body.toArray();
        if (array.size() > kMaxRows)
            throw RestError(413, QStringLiteral("PGRST413"),
                            QStringLiteral("At most %1 rows per insert").arg(kMaxRows));
        for (const QJsonValue &v : array) {
            if (!v.isObject())
                throw RestError(400, QStringLiteral("PGRST102"),
                                QStringLiteral("All array elements must be objects"));
            objects.append(v.toObject());
        }
    }
    if (call.columns) {
        // All listed names are checked once, before any row is built.
        for (const QString &name : *call.columns) {
            if (!t.column(name))
                throw RestError(400, QStringLiteral("PGRST204"),
                                QStringLiteral("Could not find the '%1' column of '%2' in the "
                                               "schema cache")
                                    .arg(name.left(100), t.name));
        }
    }

    QList<qint64> ids;
    // Rows are checked and inserted one at a time, so a refusal in a later row comes after earlier
    // inserts, which the transaction undoes.
    for (const QJsonObject &object : objects) {
        Row row = insertRow(call, object, call.columns.value_or(QStringList()));
        if (t.name == QLatin1String("news_posts")) {
            // The posting rule and the hourly limit are applied to every row, so an array of posts
            // spends the limit once per row.
            const QJsonObject status = newsStatus(m_db, uid, m_config.newsMinRep);
            if (!status.value(QStringLiteral("can_post")).toBool())
                rowRuleViolation(t.name, QStringLiteral("Publishing news needs a reputation of "
                                                        "%1 or a verified account.")
                                             .arg(m_config.newsMinRep));
            takeWrite(m_posts, uid, QStringLiteral("news posts"), m_config.postLimit,
                      QStringLiteral("hour"));
        } else if (t.name == QLatin1String("news_messages")) {
            checkMessage(call, &row);
        } else if (t.name == QLatin1String("reports")) {
            checkReport(&row);
        }
        // created_at is always set by the server at insert time.
        row.append({QStringLiteral("created_at"), Clock::nowIso()});
        QStringList names;
        QStringList marks;
        QVariantList binds;
        for (const auto &[key, value] : row) {
            names.append(key); // a catalog name, checked above
            marks.append(QStringLiteral("?"));
            binds.append(value);
        }
        // The id returned for each new row is kept so that representation can read the rows back.
        ids.append(m_db.insert(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(t.name, names.join(QStringLiteral(", ")),
                                        marks.join(QStringLiteral(", "))),
                               binds));
    }
    if (!call.representation()) {
        // An object request must still produce exactly one row even when no rows are returned; the
        // placeholder list only carries the count for the refusal.
        if (call.single && ids.size() != 1)
            rowsAnswer(201, QStringList(ids.size(), QString()), true, false); // throws
        return HttpResponse::empty(201);
    }
    return rowsAnswer(201, representation(call, ids), call.single, false);
}

QList<qint64> RestService::ownedTargets(Call &call, const QString &verb)
{
    const TableSpec &t = *call.table;
    const QString &uid = call.uid();
    QVariantList binds;
    QString sql = QStringLiteral("SELECT t0.rowid AS rid, t0.%1 AS owner FROM %2 t0 WHERE ")
                      .arg(t.writeOwner, t.name);
    // Reaches the rows that the filters match and that the caller may read; with no filters, that
    // is every readable row.
    sql += RestQuery::visibleSql(t, QStringLiteral("t0"), uid, &binds);
    sql += QStringLiteral(" AND ") + RestQuery::filterSql(call.filters, QStringLiteral("t0"), &binds);
    QList<qint64> ids;
    for (const QJsonObject &r : m_db.rows(sql, binds)) {
        // One matched row owned by someone else refuses the whole request before anything is
        // changed.
        if (r.value(QStringLiteral("owner")).toString() != uid)
            throw RestError(403, QStringLiteral("42501"),
                            QStringLiteral("permission denied: only the author can %1 rows of "
                                           "%2")
                                .arg(verb, t.name),
                            QStringLiteral("The filters reach a row that belongs to another "
                                           "member; nothing was changed."));
        ids.append(r.value(QStringLiteral("rid")).toInteger());
    }
    return ids;
}

HttpResponse RestService::update(Call &call)
{
    const TableSpec &t = *call.table;
    // Called only for its 401 on visitors.
    call.uid();
    if (t.updatable.isEmpty())
        notPermitted(QStringLiteral("table %1").arg(t.name));
    if (!call.body.isObject())
        throw RestError(400, QStringLiteral("PGRST102"),
                        QStringLiteral("An update takes one JSON object"));
    const QJsonObject patch = call.body.toObject();
    Row values;
    // Every key is checked (column, permission, type and value) before any row is looked up.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const ColumnSpec *c = t.column(it.key());
        if (!c)
            throw RestError(400, QStringLiteral("PGRST204"),
                            QStringLiteral("Could not find the '%1' column of '%2' in the schema "
                                           "cache")
                                .arg(it.key().left(100), t.name));
        if (!t.updatable.contains(it.key()))
            notPermitted(QStringLiteral("column %1 of table %2").arg(it.key(), t.name));
        const QVariant value = RestQuery::fromJson(t, *c, it.value());
        checkValue(t, it.key(), value);
        values.append({it.key(), value});
    }
    const QList<qint64> ids = ownedTargets(call, QStringLiteral("change"));
    // An empty patch, or filters that reach no row, run no SQL and are still answered.
    if (!values.isEmpty() && !ids.isEmpty()) {
        QStringList sets;
        QVariantList binds;
        // Set before the new body, so that the comparison sees the old one.
        if (t.column(QStringLiteral("edited_at"))) {
            for (const auto &[key, value] : values) {
                if (key != QLatin1String("body"))
                    continue;
                // edited_at keeps its value when the new body equals the old one (IS also treats
                // two nulls as equal) and gets the current time otherwise.
                sets.append(QStringLiteral("edited_at = CASE WHEN body IS ? THEN edited_at "
                                           "ELSE ? END"));
                binds << value << Clock::nowIso();
            }
        }
        for (const auto &[key, value] : values) {
            // key is a catalog column that passed the checks above.
            sets.append(QStringLiteral("%1 = ?").arg(key));
            binds.append(value);
        }
        // The id list is bound last, matching its placeholder at the end of the statement.
        binds.append(idsJson(ids));
        m_db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid IN (SELECT value FROM "
                                 "json_each(?))")
                      .arg(t.name, sets.join(QStringLiteral(", "))),
                  binds);
    }
    if (!call.representation()) {
        if (call.single && ids.size() != 1)
            rowsAnswer(200, QStringList(ids.size(), QString()), true, false); // throws
        return HttpResponse::empty(204);
    }
    // Rows are read back after the update, so they show the new values.
    return rowsAnswer(200, representation(call, ids), call.single, false);
}

HttpResponse RestService::remove(Call &call)
{
    const TableSpec &t = *call.table;
    call.uid();
    if (!t.deletable)
        notPermitted(QStringLiteral("table %1").arg(t.name));
    const QList<qint64> ids = ownedTargets(call, QStringLiteral("delete"));
    // Read before the delete, because afterwards the rows are gone.
    const QStringList rows = call.representation() ? representation(call, ids) : QStringList();
    if (call.single && ids.size() != 1)
        rowsAnswer(200, QStringList(ids.size(), QString()), true, false); // throws, rolls back
    // With no ids, json_each over [] removes nothing.
    m_db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT value FROM json_each(?))")
                  .arg(t.name),
              {idsJson(ids)});
    if (!call.representation())
        return HttpResponse::empty(204);
    return rowsAnswer(200, rows, call.single, false);
}

HttpResponse RestService::rpc(Call &call, const QString &name)
{
    const HttpRequest &request = call.http;
    if (request.method != "POST" && request.method != "GET")
        throw RestError(405, QStringLiteral("PGRST117"),
                        QStringLiteral("Unsupported HTTP method: %1")
                            .arg(QString::fromLatin1(request.method)));
    QStringList args;
    // A POST body must be one JSON object, and its keys are counted as arguments along with every
    // query key except apikey.
    if (request.method == "POST" && !request.body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        args = doc.object().keys();
    }
    for (const auto &[key, value] : request.queryItems) {
        if (key != QLatin1String("apikey"))
            args.append(key);
    }
    // Only news_status without arguments exists: POST {"x":1} is answered with "Could not find the
    // function public.news_status(x)".
    if (name != QLatin1String("news_status") || !args.isEmpty())
        throw RestError(404, QStringLiteral("PGRST202"),
                        args.isEmpty()
                            ? QStringLiteral("Could not find the function public.%1 without "
                                             "parameters in the schema cache")
                                  .arg(name.left(100))
                            : QStringLiteral("Could not find the function public.%1(%2) in the "
                                             "schema cache")
                                  .arg(name.left(100), args.join(QStringLiteral(", ")).left(200)));
    // A visitor gets can_post false with rep 0.
    const QJsonObject status = newsStatus(m_db, call.viewer(), m_config.newsMinRep);
    HttpResponse r = HttpResponse::json(200, status);
    if (call.single)
        r.headers = {{"Content-Type", QByteArray(kObjectType) + "; charset=utf-8"}};
    return r;
}
