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

namespace {
// Stored kinds: 's' text, 'b' boolean.
struct Value
{
    char kind = 's';
    QString text;
};

struct State
{
    QString connection;
    QString path;
    QHash<QString, Value> mirror;
    bool open = false;
};

State &st()
{
    static State s;
    return s;
}

QSqlDatabase db()
{
    return QSqlDatabase::database(st().connection, false);
}

bool exec(QSqlDatabase &d, const QString &sql)
{
    QSqlQuery q(d);
    return q.exec(sql);
}

// Opens path and loads every row; false when the file is not a usable store.
bool openAndLoad(const QString &path)
{
    State &s = st();
    s.connection = QStringLiteral("zv_prefs_") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s.connection);
    d.setDatabaseName(path);
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    bool ok = d.open() && exec(d, QStringLiteral("PRAGMA journal_mode=WAL"))
              && exec(d, QStringLiteral("PRAGMA synchronous=FULL"))
              && exec(d, QStringLiteral("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY NOT NULL, "
                                        "kind TEXT NOT NULL, v TEXT NOT NULL)"));
    if (ok) {
        QSqlQuery check(d);
        ok = check.exec(QStringLiteral("PRAGMA quick_check")) && check.next()
             && check.value(0).toString() == QLatin1String("ok");
    }
    if (ok) {
        QSqlQuery q(d);
        ok = q.exec(QStringLiteral("SELECT k, kind, v FROM kv"));
        s.mirror.clear();
        while (ok && q.next()) {
            const QString kind = q.value(1).toString();
            s.mirror.insert(q.value(0).toString(),
                            Value{kind == QLatin1String("b") ? 'b' : 's', q.value(2).toString()});
        }
    }
    if (!ok) {
        d.close();
        d = QSqlDatabase();
        QSqlDatabase::removeDatabase(s.connection);
        s.mirror.clear();
    }
    return ok;
}

bool write(const QString &key, const Value &v)
{
    QSqlDatabase d = db();
    if (!d.isOpen())
        return false;
    QSqlQuery q(d);
    q.prepare(QStringLiteral("INSERT INTO kv (k, kind, v) VALUES (?, ?, ?) "
                             "ON CONFLICT(k) DO UPDATE SET kind = excluded.kind, v = excluded.v"));
    q.addBindValue(key);
    q.addBindValue(QString(QChar::fromLatin1(v.kind)));
    q.addBindValue(v.text);
    return q.exec();
}
} // namespace

bool Prefs::open(const QString &path)
{
    close();
    State &s = st();
    s.path = path;
    if (s.path.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(dir);
        s.path = dir + QStringLiteral("/prefs.sqlite");
    } else {
        QDir().mkpath(QFileInfo(s.path).absolutePath());
    }
    if (openAndLoad(s.path)) {
        s.open = true;
        return true;
    }
    // Damaged or unreadable: keep the old file for inspection and start afresh.
    const QString aside = s.path + QStringLiteral(".damaged-")
                          + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(s.path, aside);
    QFile::remove(s.path + QStringLiteral("-wal"));
    QFile::remove(s.path + QStringLiteral("-shm"));
    qDebug("Prefs: the preferences store was unreadable; moved aside to %s and started afresh",
           qPrintable(aside));
    s.open = openAndLoad(s.path);
    return s.open;
}

void Prefs::close()
{
    State &s = st();
    if (!s.connection.isEmpty()) {
        {
            QSqlDatabase d = db();
            if (d.isOpen())
                d.close();
        }
        QSqlDatabase::removeDatabase(s.connection);
        s.connection.clear();
    }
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
    if (it == st().mirror.constEnd() || it->kind != 's')
        return std::nullopt;
    return it->text;
}

std::optional<bool> Prefs::getBool(const QString &key)
{
    const auto it = st().mirror.constFind(key);
    if (it == st().mirror.constEnd() || it->kind != 'b')
        return std::nullopt;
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
    for (const QString &k : keys)
        st().mirror.remove(k);
    QSqlDatabase d = db();
    if (!d.isOpen())
        return false;
    d.transaction();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("DELETE FROM kv WHERE k = ?"));
    bool ok = true;
    for (const QString &k : keys) {
        q.addBindValue(k);
        ok = q.exec() && ok;
    }
    return d.commit() && ok;
}
