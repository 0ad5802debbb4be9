/*
 * Dispatches each API request to a handler and turns the result or failure into an HTTP response.
 * handle wraps run so that any error becomes a JSON error response. run resolves the caller,
 * matches the path against the route table built in the constructor, checks the body size, parses
 * the JSON body into an ApiCall, and applies the per-member limit to writes before passing them to
 * replayOrRun. Reads call their handler directly; writes run inside a database transaction, and
 * when a signed-in member sends an Idempotency-Key the successful result is stored in
 * idempotency_keys and replayed for a repeat of that key. Handlers return a Result that toHttp
 * turns into an empty or JSON response, and notify, authorOf, requireAuthor and notBlockedSql are
 * helpers shared by handlers.
 */
#include "api/api_service.h"

#include "core/auth_context.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/log.h"

#include <QJsonDocument>

namespace {

// Age in hours after which a stored Idempotency-Key is purged at the next keyed write, which makes
// the same key usable again: a key recorded 25 hours ago is deleted before the lookup, and the
// request runs afresh.
constexpr int kIdempotencyHours = 24;
// Longest accepted Idempotency-Key, counted in bytes of the header after trimming; a 201-byte key
// is refused.
constexpr int kMaxIdempotencyKey = 200;

// Every error this service returns goes through here, whether it comes from a thrown ApiError, an
// unexpected failure or the rate limit, so clients always get the same body shape from errorBody.
HttpResponse apiError(int status, const QString &code, const QString &message)
{
    return HttpResponse::json(status, errorBody(message, code));
}

// English when the caller's first language is English; French, the platform's first
// language, in every other case.
bool prefersEnglish(const HttpRequest &request)
{
    // Only the start of the raw header is looked at. "en-GB,fr" and "EN" give English, while
    // "fr-FR,en;q=0.8" or a missing header give French, even though English is listed.
    return request.header("accept-language").trimmed().toLower().startsWith("en");
}

bool isWrite(const QByteArray &method)
{
    // Any other method, HEAD and OPTIONS included, takes the read path in run: no rate limit, no
    // transaction and no Idempotency-Key handling.
    return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

} // namespace

// Leaves one ? in the text, so the caller must place the viewer in its bound values where the
// condition lands among the other placeholders. getSpace, for example, appends the viewer after
// the member subquery's binds because the condition follows that subquery.
QString notBlockedSql(const QString &authorColumn)
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM user_blocks ub WHERE ub.blocker_id = ? "
                          "AND ub.blocked_id = %1)")
        .arg(authorColumn);
}

// The write limiter is built from the configured limit and 60. run takes the first entry whose
// segments and method both match, so the order of this list decides which handler wins when two
// patterns fit one path.
ApiService::ApiService(Database &db, const AuthResolver &resolver, Config config)
    : m_db(db), m_resolver(resolver), m_config(config), m_writes(config.writeLimit, 60)
{
    const QString any = QStringLiteral("*");
    m_routes = {
        {"GET", {QStringLiteral("questions")}, &ApiService::listQuestions},
        {"POST", {QStringLiteral("questions")}, &ApiService::askQuestion},
        {"GET", {QStringLiteral("questions"), any}, &ApiService::getQuestion},
        {"PUT", {QStringLiteral("questions"), any}, &ApiService::editQuestion},
        {"DELETE", {QStringLiteral("questions"), any}, &ApiService::deleteQuestion},
        {"POST", {QStringLiteral("answers")}, &ApiService::postAnswer},
        {"POST", {QStringLiteral("answers"), QStringLiteral("accept")}, &ApiService::acceptAnswer},
        {"POST", {QStringLiteral("answers"), QStringLiteral("vote")}, &ApiService::voteAnswer},
        {"PUT", {QStringLiteral("answers"), any}, &ApiService::editAnswer},
        {"DELETE", {QStringLiteral("answers"), any}, &ApiService::deleteAnswer},
        {"POST", {QStringLiteral("comments")}, &ApiService::postComment},
        {"DELETE", {QStringLiteral("comments"), any}, &ApiService::deleteComment},
        {"GET", {QStringLiteral("listings")}, &ApiService::listListings},
        {"POST", {QStringLiteral("listings")}, &ApiService::publishListing},
        {"DELETE", {QStringLiteral("listings"), any}, &ApiService::deleteListing},
        {"GET", {QStringLiteral("projects")}, &ApiService::listProjects},
        {"POST", {QStringLiteral("projects")}, &ApiService::addProject},
        {"POST", {QStringLiteral("projects"), QStringLiteral("rate")}, &ApiService::rateProject},
        {"PUT", {QStringLiteral("projects"), any}, &ApiService::editProject},
        {"DELETE", {QStringLiteral("projects"), any}, &ApiService::deleteProject},
        {"GET", {QStringLiteral("spaces")}, &ApiService::listSpaces},
        {"GET", {QStringLiteral("spaces"), any}, &ApiService::getSpace},
        {"GET", {QStringLiteral("contributors")}, &ApiService::contributors},
        {"GET", {QStringLiteral("stats")}, &ApiService::stats},
        {"GET", {QStringLiteral("notifications")}, &ApiService::notifications},
        {"POST",
         {QStringLiteral("notifications"), QStringLiteral("read")},
         &ApiService::markNotificationsRead},
        {"GET", {QStringLiteral("profile")}, &ApiService::myProfile},
        {"PUT", {QStringLiteral("profile")}, &ApiService::saveProfile},
        {"GET", {QStringLiteral("profile"), any}, &ApiService::publicProfile},
        {"GET", {QStringLiteral("blocks")}, &ApiService::blocks},
        {"POST", {QStringLiteral("blocks")}, &ApiService::block},
        {"DELETE", {QStringLiteral("blocks"), any}, &ApiService::unblock},
        {"POST", {QStringLiteral("reports")}, &ApiService::report},
        {"GET", {QStringLiteral("account"), QStringLiteral("export")}, &ApiService::exportAccount},
        {"DELETE", {QStringLiteral("account")}, &ApiService::deleteAccount},
    };
}

// No exception derived from std::exception escapes to the HTTP layer. An ApiError keeps its own
// status, code and message; database and other failures are logged with the method and path and
// answered with a generic 500, so their text stays in the log.
HttpResponse ApiService::handle(const HttpRequest &request, const QStringList &rest)
{
    const bool english = prefersEnglish(request);
    // A local translator is needed because the ApiCall, with its own tr, is built inside run and
    // is gone once run throws.
    const auto tr = [english](const char *fr, const char *en) {
        return QString::fromUtf8(english ? en : fr);
    };
    try {
        return run(request, rest);
    } catch (const ApiError &e) {
        return apiError(e.status(), e.code(), e.message());
    } catch (const DbError &e) {
        Log::error(QStringLiteral("api: database error on %1 %2: %3")
                       .arg(QString::fromLatin1(request.method), request.path,
                            QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("api: failure on %1 %2: %3")
                       .arg(QString::fromLatin1(request.method), request.path,
                            QString::fromUtf8(e.what())));
    }
    // Reached only after one of the last two catch blocks; both failures share the code "interne",
    // so a client cannot tell a database failure from any other.
    return apiError(500, QStringLiteral("interne"),
                    tr("Le serveur a rencontré une erreur.", "The server ran into an error."));
}

HttpResponse ApiService::run(const HttpRequest &request, const QStringList &rest)
{
    // The body starts as JSON null and is replaced below only when the request carries a non-blank
    // body, so handlers see null for an empty POST.
    ApiCall call{request, m_resolver.fromRequest(request), QJsonValue(QJsonValue::Null), rest,
                 prefersEnglish(request)};
    // A token that is expired, forged or whose session ended is refused outright, even on a
    // read: the program then refreshes its session or signs in again.
    if (call.auth.isInvalid())
        throw ApiError(401, QStringLiteral("non_authentifie"),
                       call.tr(QStringLiteral("Session expirée ou invalide. Reconnecte-toi."),
                               QStringLiteral("Session expired or invalid. Log in again.")));

    // One pass serves both outcomes: pathKnown records that some pattern fits the segments, so a
    // path that exists under another method gives 405 instead of 404. DELETE /questions, for
    // example, fits the GET and POST patterns by shape but neither by method.
    const Route *route = nullptr;
    bool pathKnown = false;
    for (const Route &r : m_routes) {
        // Segment counts must be equal, so "*" stands for exactly one segment, and
        // /questions/7/extra matches no route.
        if (r.pattern.size() != rest.size())
            continue;
        bool match = true;
        for (int i = 0; i < rest.size() && match; ++i)
            match = r.pattern[i] == QLatin1String("*") || r.pattern[i] == rest[i];
        if (!match)
            continue;
        pathKnown = true;
        if (r.method == request.method) {
            route = &r;
            break;
        }
    }
    if (!route) {
        if (pathKnown)
            throw ApiError(405, QStringLiteral("methode"),
                           call.tr(QStringLiteral("Méthode non prise en charge."),
                                   QStringLiteral("Method not supported.")));
        throw ApiError(
            404, QStringLiteral("introuvable"),
            call.tr(QStringLiteral("Adresse inconnue."), QStringLiteral("Unknown path.")));
    }

    // Checked after routing, so an unknown path still gets 404 whatever its size; with the default
    // of 256 * 1024 bytes the message reads 256 KiB.
    if (request.body.size() > m_config.maxBodyBytes)
        throw ApiError(413, QStringLiteral("trop_gros"),
                       call.tr(QStringLiteral("Le contenu est trop volumineux (%1 Kio au maximum).")
                                   .arg(m_config.maxBodyBytes / 1024),
                               QStringLiteral("The content is too large (%1 KiB at most).")
                                   .arg(m_config.maxBodyBytes / 1024)));
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError error;
        // Wrapped so that a scalar body parses too; the handler then refuses its shape.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + request.body + "\n]", &error);
        // A wrapper that parses but does not hold exactly one element means the body held several
        // values: "1, 2" gives a two-element array and is refused like a syntax error.
        if (error.error != QJsonParseError::NoError || doc.array().size() != 1) {
            // Reparsing the bare body refills error, so the reported message and offset refer to
            // the client's own text and not to the bracketed copy, which has one extra byte at the
            // front.
            const QJsonDocument direct = QJsonDocument::fromJson(request.body, &error);
            throw ApiError(400, QStringLiteral("json_invalide"),
                           call.tr(QStringLiteral("JSON invalide : %1 (position %2).")
                                       .arg(error.errorString())
                                       .arg(error.offset),
                                   QStringLiteral("Invalid JSON: %1 (at offset %2).")
                                       .arg(error.errorString())
                                       .arg(error.offset)));
        }
        // The single element becomes the body whatever its type: object, array, string, number,
        // boolean or null.
        call.body = doc.array().first();
    }

    // Reads skip both the write limit and the transaction wrapper.
    if (!isWrite(request.method)) {
        return toHttp((this->*route->handler)(call));
    }
    // Only signed-in members are counted; a signed-out write goes on to the handler without
    // touching the limiter. The count is taken before the Idempotency-Key lookup, so a replayed
    // request also uses up a write.
    if (call.auth.isUser()) {
        // A value above zero is the number of seconds to wait, and this write is refused.
        const int wait = m_writes.take(call.auth.userId);
        if (wait > 0) {
            HttpResponse r = apiError(429, QStringLiteral("trop_de_requetes"),
                                      call.tr(QStringLiteral("Trop de requêtes. Réessaie dans "
                                                             "%1 s.")
                                                  .arg(wait),
                                              QStringLiteral("Too many requests. Try again in "
                                                             "%1 s.")
                                                  .arg(wait)));
            // The same wait goes into Retry-After, so clients can back off without reading the
            // message.
            r.withHeader("Retry-After", QByteArray::number(wait));
            return r;
        }
    }
    return replayOrRun(call, route->handler);
}

// Without a key, or for a caller who is not a signed-in member, the handler simply runs in a
// transaction. With a key, the purge, lookup, handler and record all run inside one
// m_db.transaction call, keyed by owner and key, so two members may use the same key string.
HttpResponse ApiService::replayOrRun(const ApiCall &call, Handler handler)
{
    const QByteArray key = call.http.header("idempotency-key").trimmed();
    if (key.isEmpty() || !call.auth.isUser())
        return toHttp(m_db.transaction([&] { return (this->*handler)(call); }));
    if (key.size() > kMaxIdempotencyKey)
        call.invalid(QStringLiteral("Idempotency-Key trop longue."),
                     QStringLiteral("Idempotency-Key is too long."));
    const QString owner = call.auth.userId;
    // Method and path are stored with the key, so a later reuse can be checked against the request
    // it first served; the path is the segments after the API prefix joined with '/', such as
    // questions/42.
    const QString path = call.path.join(QLatin1Char('/'));
    const QString method = QString::fromLatin1(call.http.method);
    return m_db.transaction([&]() -> HttpResponse {
        // Expired keys are deleted on every keyed write before the lookup, and that is what bounds
        // how long a replay stays possible.
        const QString since = Clock::iso(Clock::now().addSecs(-kIdempotencyHours * 3600));
        m_db.exec(QStringLiteral("DELETE FROM idempotency_keys WHERE created_at < ?"), {since});
        const auto seen = m_db.row(QStringLiteral("SELECT method, path, status, body FROM "
                                                  "idempotency_keys WHERE owner = ? AND key = ?"),
                                   {owner, QString::fromUtf8(key)});
        // A key already seen with another method or path gets 422 instead of an unrelated stored
        // response.
        if (seen) {
            if (seen->value(QStringLiteral("method")).toString() != method ||
                seen->value(QStringLiteral("path")).toString() != path)
                throw ApiError(422, QStringLiteral("validation"),
                               call.tr(QStringLiteral("Cette Idempotency-Key a déjà servi pour une "
                                                      "autre requête."),
                                       QStringLiteral("This Idempotency-Key was already used for "
                                                      "another request.")));
            HttpResponse r;
            r.status = seen->value(QStringLiteral("status")).toInt();
            r.body = seen->value(QStringLiteral("body")).toString().toUtf8();
            // A stored empty body is replayed without a Content-Type header.
            if (!r.body.isEmpty())
                r.headers.append(qMakePair(QByteArray("Content-Type"),
                                           QByteArray("application/json; charset=utf-8")));
            // Marks the response so clients can tell a replay from a fresh execution; the status
            // and body are those of the first success.
            r.withHeader("Idempotent-Replayed", "true");
            return r;
        }
        // The handler runs in the same transaction call as the key record, so the record is
        // written together with the changes it describes.
        const HttpResponse r = toHttp((this->*handler)(call));
        // Only what was applied is remembered: a refusal changed nothing and may be retried.
        if (r.status >= 200 && r.status < 300)
            m_db.exec(QStringLiteral("INSERT INTO idempotency_keys (owner, key, method, path, "
                                     "status, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      {owner, QString::fromUtf8(key), method, path, r.status,
                       QString::fromUtf8(r.body), Clock::nowIso()});
        return r;
    });
}

HttpResponse ApiService::toHttp(const Result &result)
{
    // A Result with no body becomes an empty response with its status; any present value, null
    // included, is sent as JSON.
    if (!result.body)
        return HttpResponse::empty(result.status);
    return HttpResponse::json(result.status, *result.body);
}

void ApiService::notify(const QString &userId, const QString &actorId, const QString &type,
                        qint64 questionId, std::optional<qint64> answerId,
                        std::optional<qint64> commentId)
{
    // No notification is stored for an empty recipient or for an action on one's own content.
    if (userId.isEmpty() || userId == actorId)
        return;
    // The block is checked in the recipient's direction only. If the recipient blocked the actor,
    // nothing is stored; an actor who blocked the recipient still notifies them.
    const bool blocked = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM user_blocks WHERE "
                                                    "blocker_id = ? AND blocked_id = ?"),
                                     {userId, actorId})
                             .toInt() > 0;
    if (blocked)
        return;
    // An absent answer or comment id becomes a null QVariant, stored as SQL NULL.
    m_db.exec(QStringLiteral("INSERT INTO notifications (user_id, actor_id, type, question_id, "
                             "answer_id, comment_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {userId, actorId, type, questionId, answerId ? QVariant(*answerId) : QVariant(),
               commentId ? QVariant(*commentId) : QVariant(), Clock::nowIso()});
}

QString ApiService::authorOf(const ApiCall &call, const QString &table, qint64 id)
{
    // `table` is one of ours, never the client's.
    const auto row =
        m_db.row(QStringLiteral("SELECT author_id FROM %1 WHERE id = ?").arg(table), {id});
    // A missing row goes through call.notFound before the author is read.
    if (!row)
        call.notFound();
    return row->value(QStringLiteral("author_id")).toString();
}

void ApiService::requireAuthor(const ApiCall &call, const QString &table, qint64 id)
{
    const QString &me = call.uid();
    // Existence is checked first, so a missing row gives 404 and only an existing row written by
    // someone else gives 403.
    if (authorOf(call, table, id) != me)
        call.forbidden();
}
