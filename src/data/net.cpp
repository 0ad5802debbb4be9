/*
 * Sends writes to the REST function. When the backend is unreachable, the write is kept in an
 * outbox: one JSON array of records stored in Prefs under kOutboxKey, each tagged with a member
 * id, and later replayed in order. State holds the member source, an optional connectivity probe,
 * the monitor context and the started and flushing flags. start purges old records, sets online,
 * follows the platform monitor and replays. Later, mark, onAuthChanged and start launch detached
 * flushes. flush replays the member's oldest record, removes it and repeats. Refresh::run forces a
 * replay, then advances tick.
 */
#include "data/net.h"

#include "data/api_client.h"
#include "data/prefs.h"
#include "data/wall_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkInformation>
#include <QPointer>
#include <QRandomGenerator>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {
// The fields of an outbox record: the key sent with each attempt, the method, the path, the body,
// the member id and the time it was queued in milliseconds.
const QString kId = QStringLiteral("id");
const QString kMethod = QStringLiteral("method");
const QString kPath = QStringLiteral("path");
const QString kData = QStringLiteral("data");
const QString kUid = QStringLiteral("uid");
const QString kTs = QStringLiteral("ts");

struct State
{
    std::function<QString()> member;
    std::function<QStringList()> probe;
    QPointer<QObject> monitorContext; // alive while start() follows the platform monitor
    bool started = false;
    // Set while a flush runs, so a second flush started meanwhile returns at once instead of
    // sending the same record twice.
    bool flushing = false;
    // How long Refresh::run keeps force set after advancing tick; setSettleMs changes it.
    int settleMs = Refresh::kSettleMs;
};

State &st()
{
    static State s;
    return s;
}

// No answer, time-out and gateway errors: the backend is unreachable, the write may wait.
bool unreachable(int status)
{
    return status == 0 || status == 502 || status == 503 || status == 504;
}

// An empty uid counts zero records, so nobody signed in means nothing pending.
qsizetype countFor(const QList<QJsonObject> &records, const QString &uid)
{
    if (uid.isEmpty())
        return 0;
    return std::count_if(records.cbegin(), records.cend(),
                         [&uid](const QJsonObject &r) { return r.value(kUid).toString() == uid; });
}

QString encode(const QJsonArray &records)
{
    return QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

// pending counts only the current member's records, so it must be recomputed both when the queue
// changes and when the member changes.
void recount()
{
    Net::pending.set(int(countFor(Net::_all(), Net::_uid())));
}

// A replay started by an event: nobody awaits it, so its failure (the disk refusing the
// outbox) must end here; the records stay queued for the next replay.
QCoro::Task<> flushDetached()
{
    try {
        co_await Net::flush();
    } catch (...) {
    }
}

// The body a record replays with: null means none.
std::optional<QJsonValue> bodyOf(const QJsonObject &record)
{
    const QJsonValue d = record.value(kData);
    if (d.isNull() || d.isUndefined())
        return std::nullopt;
    return d;
}

// Only POST, PUT and DELETE replay, since GET is never queued. A record without a string path
// cannot be sent either.
bool replayable(const QJsonObject &record)
{
    const QString m = record.value(kMethod).toString();
    return (m == QLatin1String("POST") || m == QLatin1String("PUT") ||
            m == QLatin1String("DELETE")) &&
           record.value(kPath).isString();
}

// Clears the flag on every exit from flush, including an exception from _save, so one failure
// cannot block later replays.
struct FlushingFlag
{
    FlushingFlag() { st().flushing = true; }
    ~FlushingFlag() { st().flushing = false; }
    FlushingFlag(const FlushingFlag &) = delete;
    FlushingFlag &operator=(const FlushingFlag &) = delete;
};
} // namespace

QList<QJsonObject> Net::_all()
{
    // A missing key means an empty queue.
    const std::optional<QString> text = Prefs::getString(kOutboxKey);
    if (!text)
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return {}; // unreadable: an empty queue, overwritten by the next save
    QList<QJsonObject> out;
    const QJsonArray arr = doc.array();
    out.reserve(arr.size());
    // Entries that are not objects are skipped.
    for (const QJsonValue &v : arr) {
        if (v.isObject())
            out.append(v.toObject());
    }
    return out;
}

QList<QJsonObject> Net::_mine()
{
    const QString uid = _uid();
    if (uid.isEmpty())
        return {};
    QList<QJsonObject> out;
    for (const QJsonObject &r : _all()) {
        if (r.value(kUid).toString() == uid)
            out.append(r);
    }
    return out;
}

// Writes the whole queue at once. If the write fails, the previous text is restored or the key is
// removed, then it throws; pending is recounted only after a successful write.
QCoro::Task<> Net::_save(QList<QJsonObject> records)
{
    const std::optional<QString> before = Prefs::getString(kOutboxKey);
    QJsonArray arr;
    for (const QJsonObject &r : records)
        arr.append(r);
    if (!Prefs::setString(kOutboxKey, encode(arr))) {
        // Put the previous queue back, so that memory says what the disk holds.
        if (before)
            Prefs::setString(kOutboxKey, *before);
        else
            Prefs::remove(kOutboxKey);
        throw std::runtime_error("the outbox could not be written to disk");
    }
    recount();
    co_return;
}

void Net::_purgeOld()
{
    const QList<QJsonObject> all = _all();
    const qint64 now = WallClock::nowMs();
    QJsonArray kept;
    for (const QJsonObject &r : all) {
        // A record without a usable time counts as queued at 0: it goes.
        if (now - r.value(kTs).toInteger(0) < kMaxAgeMs)
            kept.append(r);
    }
    // Writes only when at least one record was dropped.
    if (kept.size() == all.size())
        return;
    Prefs::setString(kOutboxKey, encode(kept));
}

QString Net::_uid()
{
    // Without a member source the id is empty, which turns off queueing, counting and flushing.
    const auto &m = st().member;
    return m ? m() : QString();
}

bool Net::_flushing()
{
    return st().flushing;
}

void Net::setMemberSource(std::function<QString()> source)
{
    st().member = std::move(source);
}

void Net::onAuthChanged()
{
    recount();
    // The new member may have records waiting, so they are replayed if the app has started and is
    // online.
    if (st().started && online.get())
        flushDetached();
}

QCoro::Task<> Net::start()
{
    State &s = st();
    _purgeOld();
    recount();
    // An installed probe replaces the platform monitor, so no change signals are connected. online
    // then changes only through mark, onConnectivity or sends.
    if (s.probe) {
        online.set(!s.probe().contains(QStringLiteral("none")));
    } else {
        online.set(!connectionKinds().contains(QStringLiteral("none")));
        // The context is parented to the monitor and owns both connections, so deleting it
        // disconnects them. The check keeps a repeated start from connecting twice.
        if (!s.monitorContext && QNetworkInformation::instance()) {
            s.monitorContext = new QObject(QNetworkInformation::instance());
            const auto changed = [] { onConnectivity(connectionKinds()); };
            QObject::connect(QNetworkInformation::instance(),
                             &QNetworkInformation::reachabilityChanged, s.monitorContext, changed);
            QObject::connect(QNetworkInformation::instance(),
                             &QNetworkInformation::transportMediumChanged, s.monitorContext,
                             changed);
        }
    }
    s.started = true;
    if (online.get())
        flushDetached();
    co_return;
}

QStringList Net::connectionKinds()
{
    // Loads the default backend on first use. With no backend the list is empty, which lacks
    // "none" and therefore counts as online.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return {};
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return {};
    using R = QNetworkInformation::Reachability;
    if (info->reachability() == R::Disconnected)
        return {QStringLiteral("none")};
    // Without transport information, and for an unknown medium, a reachable link reports "other".
    if (!info->supports(QNetworkInformation::Feature::TransportMedium))
        return {QStringLiteral("other")};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::WiFi:
        return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Cellular:
        return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {QStringLiteral("bluetooth")};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {QStringLiteral("other")};
}

void Net::onConnectivity(const QStringList &kinds)
{
    mark(!kinds.contains(QStringLiteral("none")));
}

void Net::setConnectivityProbe(std::function<QStringList()> probe)
{
    st().probe = std::move(probe);
}

void Net::mark(bool isOnline)
{
    // A replay starts only when the set call returns true and the new state is online.
    if (online.set(isOnline) && isOnline)
        flushDetached();
}

QString Net::uuid()
{
    // Fills 16 random bytes, sets the version nibble to 4 and the top two variant bits to 10, then
    // prints them as 8-4-4-4-12 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    auto *b = reinterpret_cast<unsigned char *>(words);
    b[6] = (b[6] & 0x0F) | 0x40; // version 4
    b[8] = (b[8] & 0x3F) | 0x80; // RFC 4122 variant
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(b), 16).toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20));
}

QCoro::Task<SendResult> Net::send(QString method, QString path, std::optional<QJsonValue> body)
{
    // Upper-casing lets "get" match the GET check below and stores one spelling in the record.
    method = method.toUpper();
    // The key is chosen before the first attempt so that a replay carries the same one.
    const QString id = uuid();
    int status = -1;
    QString message;
    std::optional<QString> code;
    try {
        const QJsonValue res = co_await ApiClient::callWithKey(method, path, body, id);
        mark(true);
        co_return SendResult{res, true};
    } catch (const ApiException &e) {
        // Only a non-GET write that failed as unreachable goes on to queueing. Any other status,
        // such as 400 or 500, rethrows unchanged.
        if (!unreachable(e.status) || method == QLatin1String("GET"))
            throw;
        status = e.status;
        message = e.message;
        code = e.code;
    }
    // The failure is rebuilt outside the handler because co_await may not appear inside a catch
    // block.
    const ApiException failure(status, message, code);
    mark(false);
    const QString uid = _uid();
    // With nobody signed in the write has no owner to queue under, so the original failure goes
    // up.
    if (uid.isEmpty())
        throw failure;
    QList<QJsonObject> all = _all();
    // The cap counts only this member's records; records of other members do not count against it.
    if (countFor(all, uid) >= kMaxQueuedPerMember)
        throw ApiException::queueFull();
    // An absent body is stored as JSON null, which bodyOf turns back into none on replay.
    all.append(QJsonObject{{kId, id},
                           {kMethod, method},
                           {kPath, path},
                           {kData, body.value_or(QJsonValue())},
                           {kUid, uid},
                           {kTs, WallClock::nowMs()}});
    bool saved = true;
    try {
        co_await _save(all);
    } catch (const std::runtime_error &) {
        saved = false;
    }
    // Not on disk: the write must not be reported as queued; the member sees it failed.
    if (!saved)
        throw failure;
    // A null value with false tells the caller the write was queued, not applied.
    co_return SendResult{QJsonValue(), false};
}

QCoro::Task<> Net::flush()
{
    // Returns at once when another flush is running or nobody is signed in.
    if (st().flushing || _uid().isEmpty())
        co_return;
    const FlushingFlag flag;
    QStringList refusals;
    bool sentAny = false;
    for (;;) {
        // Storage is re-read each round, so records queued during an await are seen, and the
        // member's oldest record is always taken first.
        const QList<QJsonObject> mine = _mine();
        if (mine.isEmpty())
            break;
        const QJsonObject record = mine.first();
        bool stop = false;
        if (!replayable(record)) {
            // Damaged in storage: it can never be sent, and it must not block the queue.
            refusals.append(QStringLiteral("invalid_record"));
        } else {
            try {
                co_await ApiClient::callWithKey(record.value(kMethod).toString(),
                                                record.value(kPath).toString(), bodyOf(record),
                                                record.value(kId).toString());
                sentAny = true;
                // A delivered record proves the connection: the status bar follows.
                online.set(true);
            } catch (const ApiException &e) {
                if (unreachable(e.status)) {
                    mark(false);
                    stop = true;
                } else if (e.status == 401) {
                    stop = true; // the member must sign in again; everything stays queued
                } else {
                    // Any other refusal drops the record, and the server's message is kept for
                    // rejected.
                    refusals.append(e.message);
                }
            } catch (const std::exception &e) {
                // A non-API exception is also treated as a refusal and drops the record.
                refusals.append(QString::fromUtf8(e.what()));
            }
        }
        if (stop)
            break;
        QList<QJsonObject> all = _all();
        // Finds the record by value. If it is already gone, for example because dropFor ran during
        // the await, nothing is removed.
        const qsizetype at = all.indexOf(record);
        if (at >= 0)
            all.removeAt(at);
        co_await _save(all); // a failure propagates; the record stays and is replayed again
    }
    // New refusals are appended to those already listed. synced grows by one for each flush that
    // delivered at least one record, not by one per record.
    if (!refusals.isEmpty())
        rejected.set(rejected.get() + refusals);
    if (sentAny)
        synced.set(synced.get() + 1);
}

QCoro::Task<> Net::dropFor(QString userId)
{
    if (userId.isEmpty())
        co_return;
    QList<QJsonObject> all = _all();
    // Removes every record of that member and leaves other members' records queued.
    all.removeIf([&userId](const QJsonObject &r) { return r.value(kUid).toString() == userId; });
    co_await _save(all);
}

void Net::clearRejected()
{
    rejected.set({});
}

void Net::_reset()
{
    State &s = st();
    // Deleting the context disconnects the monitor handlers. When no context exists the pointer is
    // null and the delete does nothing.
    delete s.monitorContext.data();
    s.started = false;
    s.flushing = false;
    online.set(true);
    pending.set(0);
    synced.set(0);
    rejected.set({});
}

QCoro::Task<> Refresh::run()
{
    // force stays true through the replay and the settle delay, so pages reloading on tick can
    // read it.
    force = true;
    try {
        co_await Net::flush();
    } catch (const std::exception &) {
        // The queue stays for the next replay; the pages must still reload.
    }
    tick.set(tick.get() + 1);
    co_await QCoro::sleepFor(std::chrono::milliseconds(st().settleMs));
    force = false;
}

void Refresh::setSettleMs(int ms)
{
    // A negative value restores kSettleMs; zero is accepted and means no delay.
    st().settleMs = ms >= 0 ? ms : kSettleMs;
}
