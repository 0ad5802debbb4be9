#pragma once

#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The local JSON cache: the last good answer of each read, kept with the time it was stored so
// that pages can show data offline and the repository can judge freshness. Entries live in the
// preferences store (Prefs, which is also the outbox's and the preferences' home) under
// "c:" + key, as the JSON text {"t": stored-at in ms since the epoch, "v": value}.
// Reads are synchronous lookups in Prefs' memory copy and never throw: a damaged entry reads as
// absent. "None" is a null QJsonValue.
class Store
{
public:
    static constexpr int kPruneAbove = 160; // pruning starts above this many entries
    static constexpr int kPruneTo = 130;    // and keeps this many, the newest

    // Opens the preferences store (empty path: the application-data folder), then prunes.
    // Called once at start-up, before anything reads a preference.
    static QCoro::Task<> init(QString path = QString());

    static QString _k(const QString &key);

    // Replaces the entry with value, stamped with the current time. A failed disk write is
    // not reported: the memory copy still serves this session.
    static QCoro::Task<> setJson(QString key, QJsonValue value);
    // The cached value; null when absent, damaged, or stored as null.
    static QJsonValue getJson(const QString &key);
    // Milliseconds since the entry was written (negative if the clock went back);
    // none when absent or damaged.
    static std::optional<qint64> ageMs(const QString &key);
    static QCoro::Task<> remove(QString key);

    // Above kPruneAbove entries, deletes the oldest down to kPruneTo; a damaged entry counts
    // as the oldest. Keys without the "c:" prefix are never touched.
    static QCoro::Task<> _prune();
};
