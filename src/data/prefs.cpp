/*
 * Keeps preferences in one SQLite table behind an in-memory hash. open() checks the file, creates
 * the table if needed and loads every row into the mirror; reads then come from the mirror only,
 * and each setter updates the mirror before writing to disk through one prepared upsert. All
 * functions share a single State. An open that fails is sorted into busy, where the file is left
 * alone, or damaged, where it is renamed aside and a fresh file is opened. Without a usable
 * connection the setters still change memory but return false.
 */
#include "data/prefs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <memory>

namespace {
// Stored kinds: 's' text, 'b' boolean.
struct Value
{
    // Either 's' or 'b'; a boolean is kept as the text "1" or "0", so both kinds share the one
    // text column.
    char kind = 's';
    QString text;
};

struct State
{
    QString connection;
    QString path;
    QHash<QString, Value> mirror;
    // Null whenever there is no usable connection; write() treats that as a failed write.
    std::unique_ptr<QSqlQuery> upsert; // prepared once: a write is on every user action
    // Set only when openAndLoad returned Ok. removeAll checks it before touching the disk.
    bool open = false;
    // Read at each open, so setBusyTimeoutMs has to be called before open() to have any effect.
    int busyTimeoutMs = 5000;
};

// A function-local static, so it is built on first use and shared by every function here.
State &st()
{
    static State s;
    return s;
}

QSqlDatabase db()
{
    return QSqlDatabase::database(st().connection, false);
}

enum class Opened { Ok, Busy, Damaged };

// SQLITE_BUSY and SQLITE_LOCKED (with their extended codes): another process holds the file.
bool isBusy(const QSqlError &e)
{
    // Extended codes keep the primary code in their low byte, so masking treats them like the
    // primary code. A native code that is not a number counts as not busy.
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

// The prepared upsert is released first because it uses the connection. The handle lives in its
// own block so it is destroyed before removeDatabase, which Qt expects once no handle to the
// connection is left.
void dropConnection()
{
    State &s = st();
    s.upsert.reset();
    if (s.connection.isEmpty())
        return;
    {
        QSqlDatabase d = db();
        if (d.isOpen())
            d.close();
    }
    QSqlDatabase::removeDatabase(s.connection);
    s.connection.clear();
}

// Opens path and loads every row into the mirror.
Opened openAndLoad(const QString &path, QString *why)
{
    State &s = st();
    // Each open gets a new random connection name, so a reopen never clashes with a name Qt may
    // still hold.
    s.connection = QStringLiteral("zv_prefs_") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlError err;
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s.connection);
        d.setDatabaseName(path);
        // With this option, opening waits for another process's lock, up to the timeout, before it
        // reports busy.
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(s.busyTimeoutMs));
        ok = d.open();
        if (!ok)
            err = d.lastError();
        QSqlQuery q(d);
        // After the first failure every later step is skipped, so err holds the error that caused
        // it.
        const auto run = [&](const QString &sql) {
            if (!ok)
                return;
            ok = q.exec(sql);
            if (!ok)
                err = q.lastError();
        };
        // Everything is checked and read before the first write, so that a file found
        // damaged is moved aside exactly as it was.
        run(QStringLiteral("PRAGMA quick_check"));
        // A healthy file gives exactly one row reading "ok". Anything else sets why but leaves err
        // empty, so isBusy is false and the file is treated as damaged.
        if (ok && (!q.next() || q.value(0).toString() != QLatin1String("ok"))) {
            ok = false;
            *why = QStringLiteral("integrity check failed");
        }
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY NOT NULL, "
                           "kind TEXT NOT NULL, v TEXT NOT NULL)"));
        run(QStringLiteral("SELECT k, kind, v FROM kv"));
        s.mirror.clear();
        // A query that fails partway leaves some rows in the mirror; the failure path below clears
        // it.
        while (ok && q.next()) {
            const bool isBool = q.value(1).toString() == QLatin1String("b");
            s.mirror.insert(q.value(0).toString(),
                            Value{isBool ? 'b' : 's', q.value(2).toString()});
        }
        // next() returns false both at the end and on a read error; only lastError tells the two
        // apart.
        if (ok && q.lastError().isValid()) { // a damaged page met while stepping
            ok = false;
            err = q.lastError();
        }
        q.finish();
        run(QStringLiteral("PRAGMA journal_mode=WAL"));
        // FULL: a commit survives even a power cut, not only a killed process.
        run(QStringLiteral("PRAGMA synchronous=FULL"));
        if (ok) {
            s.upsert = std::make_unique<QSqlQuery>(d);
            ok = s.upsert->prepare(QStringLiteral(
                "INSERT INTO kv (k, kind, v) VALUES (?, ?, ?) "
                "ON CONFLICT(k) DO UPDATE SET kind = excluded.kind, v = excluded.v"));
            if (!ok)
                err = s.upsert->lastError();
        }
    }
    // On failure the store is left closed: no mirror, no connection, no upsert. The first reason
    // found is kept in why.
    if (ok)
        return Opened::Ok;
    if (why->isEmpty())
        *why = err.text();
    s.mirror.clear();
    dropConnection();
    return isBusy(err) ? Opened::Busy : Opened::Damaged;
}

// The values are bound by position in the order key, kind, text. finish() resets the statement so
// it can be reused on the next call.
bool write(const QString &key, const Value &v)
{
    QSqlQuery *q = st().upsert.get();
    if (!q)
        return false;
    q->addBindValue(key);
    q->addBindValue(QString(QChar::fromLatin1(v.kind)));
    // A null QString would bind as SQL NULL; an empty text is a value like any other.
    q->addBindValue(v.text.isNull() ? QString(QLatin1String("")) : v.text);
    const bool ok = q->exec();
    q->finish();
    return ok;
}
} // namespace

bool Prefs::open(const QString &path)
{
    // Closing first means a reopen, even with a different path, leaves no earlier connection or
    // mirror behind.
    close();
    State &s = st();
    s.path = path;
    if (s.path.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(dir);
        s.path = dir + QStringLiteral("/prefs.sqlite");
    } else {
        // An explicit path still gets its parent folder created, since SQLite will not create
        // folders itself.
        QDir().mkpath(QFileInfo(s.path).absolutePath());
    }
    QString why;
    const Opened first = openAndLoad(s.path, &why);
    if (first == Opened::Ok) {
        s.open = true;
        return true;
    }
    // The store stays closed with an empty mirror. Setters update memory only and return false.
    if (first == Opened::Busy) {
        // Healthy but held by another process: moving it aside would lose its contents.
        qDebug("Prefs: the preferences store %s is locked by another process (%s); "
               "working in memory for this session",
               qPrintable(s.path), qPrintable(why));
        return false;
    }
    // Damaged or unreadable: keep the old file (and its log) for inspection and start afresh.
    const QString aside =
        s.path + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The log follows the main file only when the main file was moved. Otherwise it is deleted, so
    // the fresh database does not pick up a log written against the old one. The shared-memory
    // index is always removed because SQLite rebuilds it.
    const bool moved = QFile::rename(s.path, aside);
    if (moved)
        QFile::rename(s.path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    else
        QFile::remove(s.path + QStringLiteral("-wal"));
    QFile::remove(s.path + QStringLiteral("-shm"));
    QString again;
    // If the fresh file cannot be opened either, the session works in memory.
    s.open = openAndLoad(s.path, &again) == Opened::Ok;
    qDebug("Prefs: the preferences store %s was unreadable (%s); %s%s, %s", qPrintable(s.path),
           qPrintable(why), moved ? "moved aside to " : "could not move it aside",
           moved ? qPrintable(aside) : "",
           s.open ? "started afresh" : "working in memory for this session");
    return s.open;
}

void Prefs::close()
{
    State &s = st();
    dropConnection();
    s.mirror.clear();
    s.open = false;
}

bool Prefs::isOpen()
{
    return st().open;
}

QString Prefs::path()
{
    return st().path;
}

std::optional<QString> Prefs::getString(const QString &key)
{
    const auto it = st().mirror.constFind(key);
    // A key stored with setBool reads as absent here, and the same holds the other way round in
    // getBool.
    if (it == st().mirror.constEnd() || it->kind != 's')
        return std::nullopt;
    return it->text;
}

std::optional<bool> Prefs::getBool(const QString &key)
{
    const auto it = st().mirror.constFind(key);
    if (it == st().mirror.constEnd() || it->kind != 'b')
        return std::nullopt;
    // Only "1" reads as true.
    return it->text == QLatin1String("1");
}

bool Prefs::contains(const QString &key)
{
    return st().mirror.contains(key);
}

QStringList Prefs::keys()
{
    return st().mirror.keys();
}

bool Prefs::setString(const QString &key, const QString &value)
{
    // Memory changes first, so reads see the new value even when write() fails.
    const Value v{'s', value};
    st().mirror.insert(key, v);
    return write(key, v);
}

bool Prefs::setBool(const QString &key, bool value)
{
    const Value v{'b', value ? QStringLiteral("1") : QStringLiteral("0")};
    st().mirror.insert(key, v);
    return write(key, v);
}

bool Prefs::remove(const QString &key)
{
    return removeAll({key});
}

bool Prefs::removeAll(const QStringList &keys)
{
    // The keys leave the mirror even when the disk is closed. On disk, one failed delete rolls
    // back the whole batch, so either every key is removed or none is. A key that is not stored
    // deletes no row and still succeeds.
    for (const QString &k : keys)
        st().mirror.remove(k);
    QSqlDatabase d = db();
    if (!st().open || !d.isOpen())
        return false;
    if (!d.transaction())
        return false;
    QSqlQuery q(d);
    bool ok = q.prepare(QStringLiteral("DELETE FROM kv WHERE k = ?"));
    for (const QString &k : keys) {
        if (!ok)
            break;
        q.addBindValue(k);
        ok = q.exec();
    }
    q.finish();
    if (!ok) {
        d.rollback();
        return false;
    }
    return d.commit();
}

void Prefs::setBusyTimeoutMs(int ms)
{
    // Zero or a negative value restores the default of 5000 ms.
    st().busyTimeoutMs = ms > 0 ? ms : 5000;
}
