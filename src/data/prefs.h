#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The program's one persistent key-value store: SQLite (WAL) in the application-data
// folder, every write committed before the call returns, every value mirrored in memory
// so that reads never touch the disk. Values are texts or booleans.
class Prefs
{
public:
    // Opens (or creates) the store. An empty path means "<app data>/prefs.sqlite".
    // A damaged or unreadable database is moved aside (with its write-ahead log) and a fresh
    // one started; the debug log says so once. A database that another process holds locked
    // is healthy and is left alone. Returns false only when no database could be used: the
    // store then works in memory for this session (writes return false).
    static bool open(const QString &path = QString());
    static void close();
    static bool isOpen();
    static QString path();

    static std::optional<QString> getString(const QString &key);
    static std::optional<bool> getBool(const QString &key);
    static bool contains(const QString &key);
    static QStringList keys();

    // Each returns whether the value reached the disk. The memory copy takes the new value
    // either way, so that the session goes on when the disk refuses.
    static bool setString(const QString &key, const QString &value);
    static bool setBool(const QString &key, bool value);
    static bool remove(const QString &key);
    // Removes several keys in one transaction.
    static bool removeAll(const QStringList &keys);

    // How long opening waits for another process's lock before giving up (default 5000 ms).
    static void setBusyTimeoutMs(int ms);
};
