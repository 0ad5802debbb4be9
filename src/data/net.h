#pragma once

#include "core/observable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What every write returns: the decoded answer and true when it reached the server now;
// a null body and false when it was queued in the outbox.
struct SendResult
{
    QJsonValue body;
    bool sent = false;
};

// Connectivity and the offline outbox.
//
// Net.online is fed by the connectivity monitor (a hint: only an explicit "none" means
// offline) and by the outcome of every request (mark). A write is always tried at once; when
// the backend cannot be reached (no answer, time-out, 502, 503, 504) it is stored in the
// outbox for the signed-in member and replayed in order when the program is online again.
//
// The outbox is one JSON array under the preferences key "outbox", oldest first, of records
// {"id", "method", "path", "data", "uid", "ts"}. A record is committed to disk before send()
// reports it queued. Its id travels as the Idempotency-Key header on the first attempt and on
// every replay, so that a write whose answer was lost (the server committed, the client timed
// out) is not applied twice by a server that honours the key.
//
// Seams for the backend client, which owns the session:
//  - setMemberSource(fn): fn() returns the signed-in member's id, empty when signed out.
//  - onAuthChanged(): call on every auth-state event (sign-in, sign-out, restored session,
//    token refresh); it recounts Net.pending for the member now signed in and, once start()
//    has run and the program is online, replays that member's queue.
class Net
{
public:
    static constexpr int kMaxQueuedPerMember = 50;
    static constexpr qint64 kMaxAgeMs = 604800000; // 7 days
    static inline const QString kOutboxKey = QStringLiteral("outbox");

    static inline Observable<bool> online{true};
    static inline Observable<int> pending{0};
    static inline Observable<int> synced{0};        // +1 after each replay that sent something
    static inline Observable<QStringList> rejected; // messages of writes refused on replay

    // Purges records older than 7 days, counts the member's queue, reads and then follows the
    // connectivity monitor, and starts a first replay (not awaited) when online.
    static QCoro::Task<> start();

    // Tries the write now; queues it when the backend cannot be reached and a member is
    // signed in. Throws the attempt's ApiException when nobody is signed in, ApiException
    // "queue_full" when the member already has kMaxQueuedPerMember records queued, and any
    // other failure (a refusal, a 500) unchanged. GET is never queued.
    static QCoro::Task<SendResult> send(QString method, QString path,
                                        std::optional<QJsonValue> body = std::nullopt);

    // Replays the signed-in member's queue, oldest first; returns at once when a replay is
    // already running or nobody is signed in. A 401 stops it keeping every record; any other
    // refusal drops the record and appends its message to Net.rejected. Throws when the
    // outbox could not be written (nothing else is changed then).
    static QCoro::Task<> flush();

    // The outcome of a request: going online starts a replay.
    static void mark(bool isOnline);
    // A random version-4 UUID from the system's cryptographically secure source.
    static QString uuid();
    // Deletes every queued record of that member (account deletion).
    static QCoro::Task<> dropFor(QString userId);
    static void clearRejected();

    static QList<QJsonObject> _all();
    static QList<QJsonObject> _mine();
    // Writes the whole outbox, then recounts Net.pending. Throws std::runtime_error when the
    // disk refused; the previous outbox is then kept.
    static QCoro::Task<> _save(QList<QJsonObject> records);
    static void _purgeOld();
    static QString _uid();
    static bool _flushing();

    // Seams (see above).
    static void setMemberSource(std::function<QString()> source);
    static void onAuthChanged();

    // The connectivity monitor's current connection kinds ("none" when disconnected, else
    // e.g. "wifi", "ethernet"); an empty list when no monitor is available.
    static QStringList connectionKinds();
    // A new list of kinds from the monitor: offline exactly when it holds "none".
    static void onConnectivity(const QStringList &kinds);
    // Test seam: start() reads this instead of the platform monitor and does not subscribe
    // to it; changes are then fed through onConnectivity(). Empty restores the monitor.
    static void setConnectivityProbe(std::function<QStringList()> probe);

    // Test seam: forgets start(), the monitor subscription and every observable value.
    static void _reset();
};

// Lets any page force a reload of everything.
class Refresh
{
public:
    static inline Observable<int> tick{0};
    // While set, cached reads go to the network even in data-saver mode.
    static inline bool force = false;

    // Pull-to-refresh: force, replay the outbox, tick, wait for the reloads to start, unforce.
    static QCoro::Task<> run();

    static constexpr int kSettleMs = 700;
    // Test seam for the wait after the tick.
    static void setSettleMs(int ms);
};
