/*
 * Turns API calls into typed reads and writes for the pages. First-page reads go through _cached,
 * keyed by text: in data-saver mode a stored copy that is young enough is returned with no
 * request; otherwise the network is tried, the answer stored, and on failure a stored copy of any
 * age is used. Later pages always go to the network. Most writes build a JSON body and pass it to
 * Net::send, which either sends or queues it, and return its SendResult. Marking notifications
 * drops the cached list, and signing out clears every cached key.
 */
#include "data/repo.h"

#include "core/l10n.h"
#include "data/api_client.h"
#include "data/backend/backend.h"
#include "data/backend/table_query.h"
#include "data/prefs.h"
#include "data/store.h"

#include <QDateTime>
#include <QJsonArray>

namespace {
// Empty until setEcoSource is called; _eco then falls back to the language settings' eco flag.
std::function<bool()> s_eco;
const QString kNotifsKey = QStringLiteral("p:notifs");

QJsonArray toArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}
} // namespace

void Repo::setEcoSource(std::function<bool()> eco)
{
    s_eco = std::move(eco);
}

bool Repo::_eco()
{
    return s_eco ? s_eco() : L10n::i().eco();
}

int Repo::pageSize()
{
    // Data-saver mode halves the question page, for example 10 rows instead of 20.
    return _eco() ? 10 : 20;
}

int Repo::listingsPageSize()
{
    return _eco() ? 20 : 30;
}

int Repo::projectsFirstPage()
{
    return _eco() ? 20 : 30;
}

bool Repo::signedIn()
{
    return Backend::signedIn();
}

QString Repo::myId()
{
    return Backend::userId();
}

Repo::Rows Repo::_rows(const QJsonValue &v)
{
    return ApiClient::_list(v);
}

std::optional<QJsonObject> Repo::_one(const QJsonValue &v)
{
    // A null or undefined value becomes none. This is how a 404 in _cached ends up as "no such
    // record" for single-record reads.
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return ApiClient::_map(v);
}

template<typename T>
QCoro::Task<T> Repo::_cached(QString key, Fetch fetch, std::function<T(const QJsonValue &)> parse,
                             qint64 freshMs)
{
    // Refresh::force skips the cache during pull-to-refresh. For example, with freshMs 180000, a
    // copy 100000 ms old is returned and one 200000 ms old is fetched again.
    if (_eco() && !Refresh::force) {
        const std::optional<qint64> age = Store::ageMs(key);
        if (age && *age < freshMs) // stored null reads as absent: fetch then
            if (const QJsonValue cached = Store::getJson(key); !cached.isNull())
                co_return parse(cached);
    }
    // A coroutine cannot co_await inside a catch block, so the error is saved here and dealt with
    // after the try.
    std::exception_ptr failure;
    bool gone = false;
    try {
        const QJsonValue value = co_await fetch();
        Net::mark(true);
        // Parse before storing, so that an unreadable answer never replaces a good copy.
        T result = parse(value);
        co_await Store::setJson(key, value);
        co_return result;
    } catch (const ApiException &e) {
        gone = e.status == 404;
        // Status 0 means no answer reached the client, so the program is marked offline. Other
        // statuses come from a server that answered, and leave the online state as it was.
        if (e.status == 0)
            Net::mark(false);
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception(); // a parse failure falls back like a fetch failure
    }
    if (gone) {
        // Gone on the server: drop our copy too. Single records become none; lists and
        // stats refuse none in their parser and so fail.
        co_await Store::remove(key);
        co_return parse(QJsonValue());
    }
    // Every failure other than a 404 lands here. Any stored copy is used and the error is dropped;
    // with no copy, the original exception is thrown again.
    const QJsonValue cached = Store::getJson(key);
    if (cached.isNull() || cached.isUndefined())
        std::rethrow_exception(failure);
    co_return parse(cached); // stale data, whatever its age
}

// --- Reads

QCoro::Task<Repo::Rows> Repo::questions(QString q, QString tag, QString country, QString sort,
                                        int offset)
{
    const int limit = pageSize();
    // Later pages skip the cache and have no stored fallback, so a failure reaches the caller.
    if (offset > 0) {
        const QJsonValue v = co_await ApiClient::questions(q, tag, country, sort, limit, offset);
        Net::mark(true);
        co_return _rows(v);
    }
    // The limit is part of the key, so a data-saver page and a full page are never mixed up. With
    // q "qt", tag "cpp", country "DE", sort "new" and data-saver off, the key is
    // "questions:qt:cpp:DE:new:20".
    const QString key = QStringLiteral("questions:%1:%2:%3:%4:%5")
                            .arg(q, tag, country, sort, QString::number(limit));
    co_return co_await _cached<Rows>(
        key, [q, tag, country, sort, limit] { return ApiClient::questions(q, tag, country, sort, limit); },
        &Repo::_rows, 180000);
}

QCoro::Task<std::optional<QJsonObject>> Repo::question(QString id)
{
    co_return co_await _cached<std::optional<QJsonObject>>(
        QStringLiteral("question:") + id, [id] { return ApiClient::question(id); }, &Repo::_one,
        60000);
}

QCoro::Task<Repo::Rows> Repo::listings(QString section, QString status, QString country, int offset)
{
    const int limit = listingsPageSize();
    if (offset > 0)
        co_return _rows(co_await ApiClient::listings(section, status, country, limit, offset));
    // Unlike questions, the key has no limit, so one entry serves both page sizes.
    const QString key = QStringLiteral("listings:%1:%2:%3").arg(section, status, country);
    co_return co_await _cached<Rows>(
        key, [section, status, country, limit] { return ApiClient::listings(section, status, country, limit); },
        &Repo::_rows, 180000);
}

QCoro::Task<Repo::Rows> Repo::projects(int offset)
{
    // A later page always asks for 30 rows, whatever size the first page had.
    if (offset > 0)
        co_return _rows(co_await ApiClient::projects(30, offset));
    const int limit = projectsFirstPage();
    co_return co_await _cached<Rows>(
        QStringLiteral("projects"), [limit] { return ApiClient::projects(limit); }, &Repo::_rows,
        180000);
}

QCoro::Task<Repo::Rows> Repo::spaces()
{
    co_return co_await _cached<Rows>(QStringLiteral("spaces"), [] { return ApiClient::spaces(); },
                                     &Repo::_rows, 600000);
}

QCoro::Task<std::optional<QJsonObject>> Repo::space(QString slug)
{
    co_return co_await _cached<std::optional<QJsonObject>>(
        QStringLiteral("space:") + slug, [slug] { return ApiClient::space(slug); }, &Repo::_one,
        600000);
}

QCoro::Task<Repo::Rows> Repo::contributors()
{
    co_return co_await _cached<Rows>(QStringLiteral("contributors:5"),
                                     [] { return ApiClient::contributors(); }, &Repo::_rows,
                                     600000);
}

QCoro::Task<QJsonObject> Repo::stats()
{
    co_return co_await _cached<QJsonObject>(
        QStringLiteral("stats"), [] { return ApiClient::stats(); },
        [](const QJsonValue &v) { return ApiClient::_map(v); }, 600000);
}

QCoro::Task<std::optional<QJsonObject>> Repo::profile(QString username)
{
    // One cache entry whatever the letter case; the request keeps the case it was given.
    co_return co_await _cached<std::optional<QJsonObject>>(
        QStringLiteral("profile:") + username.toLower(),
        [username] { return ApiClient::publicProfile(username); }, &Repo::_one, 180000);
}

QCoro::Task<std::optional<QJsonObject>> Repo::myProfile()
{
    co_return co_await _cached<std::optional<QJsonObject>>(
        QStringLiteral("p:me"), [] { return ApiClient::myProfile(); }, &Repo::_one, 60000);
}

QCoro::Task<Repo::Rows> Repo::notifications()
{
    co_return co_await _cached<Rows>(QStringLiteral("p:notifs"),
                                     [] { return ApiClient::notifications(); }, &Repo::_rows,
                                     60000);
}

QCoro::Task<Repo::Rows> Repo::blocks()
{
    co_return co_await _cached<Rows>(QStringLiteral("p:blocks"), [] { return ApiClient::blocks(); },
                                     &Repo::_rows, 60000);
}

// --- Writes

namespace {
// Turns the method into a QString and returns Net::send's task as it is. The write functions below
// are therefore not coroutines themselves, and Net::send decides whether to send or queue.
QCoro::Task<SendResult> send(const char *method, QString path,
                             std::optional<QJsonValue> body = std::nullopt)
{
    return Net::send(QString::fromLatin1(method), std::move(path), std::move(body));
}
} // namespace

QCoro::Task<Repo::AskResult> Repo::ask(QString title, QString body, QStringList tags)
{
    // Built before the co_await: g++ 12 cannot keep literal temporaries in a coroutine frame.
    auto pending = send("POST", QStringLiteral("questions"),
                        QJsonObject{{QStringLiteral("title"), title},
                                    {QStringLiteral("body"), body},
                                    {QStringLiteral("tags"), toArray(tags)}});
    // When the write was queued, body is null and no id is set.
    const SendResult r = co_await std::move(pending);
    AskResult out;
    out.sent = r.sent;
    if (r.body.isObject()) {
        const QJsonValue id = r.body.toObject().value(QStringLiteral("id"));
        if (id.isString())
            out.id = id.toString();
        else if (id.isDouble())
            out.id = QString::number(qint64(id.toDouble()));
    }
    co_return out;
}

QCoro::Task<SendResult> Repo::editQuestion(QString id, QString title, QString body, QStringList tags)
{
    return send("PUT", QStringLiteral("questions/") + id,
                QJsonObject{{QStringLiteral("title"), title},
                            {QStringLiteral("body"), body},
                            {QStringLiteral("tags"), toArray(tags)}});
}

QCoro::Task<SendResult> Repo::deleteQuestion(QString id)
{
    return send("DELETE", QStringLiteral("questions/") + id);
}

QCoro::Task<SendResult> Repo::answer(QString questionId, QString body)
{
    return send("POST", QStringLiteral("answers"),
                QJsonObject{{QStringLiteral("question_id"), questionId},
                            {QStringLiteral("body"), body}});
}

QCoro::Task<SendResult> Repo::editAnswer(QString id, QString body)
{
    return send("PUT", QStringLiteral("answers/") + id, QJsonObject{{QStringLiteral("body"), body}});
}

QCoro::Task<SendResult> Repo::deleteAnswer(QString id)
{
    return send("DELETE", QStringLiteral("answers/") + id);
}

QCoro::Task<SendResult> Repo::accept(QString questionId, QString answerId)
{
    return send("POST", QStringLiteral("answers/accept"),
                QJsonObject{{QStringLiteral("question_id"), questionId},
                            {QStringLiteral("answer_id"), answerId}});
}

QCoro::Task<SendResult> Repo::vote(QString answerId, int value)
{
    return send("POST", QStringLiteral("answers/vote"),
                QJsonObject{{QStringLiteral("answer_id"), answerId},
                            {QStringLiteral("value"), value}});
}

QCoro::Task<SendResult> Repo::comment(QString questionId, std::optional<QString> answerId,
                                      QString body)
{
    QJsonObject o{{QStringLiteral("question_id"), questionId}, {QStringLiteral("body"), body}};
    // Without an answer id, the comment belongs to the question itself.
    if (answerId)
        o.insert(QStringLiteral("answer_id"), *answerId);
    return send("POST", QStringLiteral("comments"), o);
}

QCoro::Task<SendResult> Repo::deleteComment(QString id)
{
    return send("DELETE", QStringLiteral("comments/") + id);
}

QCoro::Task<SendResult> Repo::publish(QJsonObject record)
{
    return send("POST", QStringLiteral("listings"), record);
}

QCoro::Task<SendResult> Repo::deleteListing(QString id)
{
    return send("DELETE", QStringLiteral("listings/") + id);
}

QCoro::Task<SendResult> Repo::addProject(QJsonObject record)
{
    return send("POST", QStringLiteral("projects"), record);
}

QCoro::Task<SendResult> Repo::editProject(QString id, QJsonObject record)
{
    return send("PUT", QStringLiteral("projects/") + id, record);
}

QCoro::Task<SendResult> Repo::deleteProject(QString id)
{
    return send("DELETE", QStringLiteral("projects/") + id);
}

QCoro::Task<SendResult> Repo::rate(QString projectId, int stars)
{
    return send("POST", QStringLiteral("projects/rate"),
                QJsonObject{{QStringLiteral("project_id"), projectId},
                            {QStringLiteral("stars"), stars}});
}

QCoro::Task<SendResult> Repo::saveProfile(QJsonObject record)
{
    return send("PUT", QStringLiteral("profile"), record);
}

QCoro::Task<SendResult> Repo::block(QString userId)
{
    return send("POST", QStringLiteral("blocks"), QJsonObject{{QStringLiteral("user_id"), userId}});
}

QCoro::Task<SendResult> Repo::unblock(QString userId)
{
    return send("DELETE", QStringLiteral("blocks/") + userId);
}

QCoro::Task<SendResult> Repo::report(QString targetType, QString targetId, QString reason)
{
    return send("POST", QStringLiteral("reports"),
                QJsonObject{{QStringLiteral("target_type"), targetType},
                            {QStringLiteral("target_id"), targetId},
                            {QStringLiteral("reason"), reason}});
}

// --- Notifications

QCoro::Task<> Repo::markNotificationRead(QString id)
{
    try {
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const QString readAt = QStringLiteral("read_at");
        // The isNull filter updates only unread rows, so a notification that is already read keeps
        // its first read time.
        auto update = Backend::from(QStringLiteral("notifications"))
                          .update(QJsonObject{{readAt, now}})
                          .eq(QStringLiteral("id"), id)
                          .isNull(readAt)
                          .execute();
        co_await std::move(update);
        // Dropping the cached list makes the next notifications() fetch again. Any failure is
        // ignored, and the cache is then left as it was.
        co_await Store::remove(kNotifsKey);
    } catch (...) {
    }
}

QCoro::Task<> Repo::markNotificationsRead()
{
    try {
        co_await ApiClient::markNotificationsRead();
        co_await Store::remove(kNotifsKey);
    } catch (...) {
    }
}

// --- Account and session

QCoro::Task<> Repo::deleteAccount()
{
    // The id is taken before deletion because sign-out empties it. If deleteAccount throws,
    // nothing after it runs: the queue is kept and the member stays signed in.
    const QString id = myId();
    co_await ApiClient::deleteAccount();
    if (!id.isEmpty())
        co_await Net::dropFor(id);
    co_await signOut();
}

QCoro::Task<> Repo::signOut()
{
    try {
        // A failed backend sign-out is ignored, so the local cache is always cleared.
        co_await Backend::signOut();
    } catch (...) {
    }
    co_await clearCache();
}

QCoro::Task<> Repo::clearCache()
{
    const QStringList keys = Prefs::keys();
    for (const QString &k : keys) {
        // Each stored key with the "c:" prefix is passed to Store::remove without that prefix.
        if (k.startsWith(QLatin1String("c:")))
            co_await Store::remove(k.mid(2));
    }
}
