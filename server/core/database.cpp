/*
 * Wraps one named Qt SQLite connection per Database object. open() registers and configures it,
 * and every statement goes through run(), which prepares it, binds values by position and turns
 * any driver failure into a DbError. rows(), row(), scalar(), exec() and insert() each read
 * run()'s result in their own way. rows() converts every value with toJson(), which consults two
 * process-wide sets of column names, so shapes declared once apply to every instance and every
 * query.
 */
#include "core/database.h"

#include <QAtomicInt>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QSet<QString> &jsonColumns()
{
    static QSet<QString> set;
    return set;
}

QSet<QString> &boolColumns()
{
    static QSet<QString> set;
    return set;
}

// Returns the parsed value, or the text itself as a JSON string when it is not exactly one JSON
// value: '[1,2]' becomes an array, '1,2' wraps to a two-element array and so stays text, and 'abc'
// stays "abc".
QJsonValue parseJsonText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // QJsonDocument refuses scalars, so wrap the text in an array and take the element.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]");
    if (!doc.isArray() || doc.array().size() != 1)
        return QJsonValue(text);
    return doc.array().first();
}

// Never returns. A native code that is not a number reads as 0 through toInt(), so such an error
// is not marked as a constraint failure.
[[noreturn]] void fail(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    // 19 is SQLITE_CONSTRAINT; the extended codes (2067 unique, 787 foreign key …) end in 19
    // when reduced to their primary code.
    const bool constraint = code == QLatin1String("19") || (code.toInt() & 0xff) == 19;
    throw DbError(error.text(), constraint);
}

} // namespace

Database::Database(QString path) : m_path(std::move(path))
{
    // Shared by all instances, so each one gets a distinct connection name (zv-server-0,
    // zv-server-1 …); Qt keys its connections by name.
    static QAtomicInt counter;
    m_connection = QStringLiteral("zv-server-%1").arg(counter.fetchAndAddRelaxed(1));
}

Database::~Database()
{
    {
        // Scoped so that this handle is gone before removeDatabase below, which expects no live
        // handle of the connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) {
            // Folds the write-ahead log back into the main file so a copied folder is whole.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void Database::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        fail(db.lastError());
    // SQLite enforces foreign keys only on connections that turn them on, so the schema's ON
    // DELETE CASCADE and SET NULL rules depend on this line.
    script(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                          "PRAGMA foreign_keys=ON;"));
}

QSqlQuery Database::run(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        fail(q.lastError());
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        fail(q.lastError());
    return q;
}

QList<QJsonObject> Database::rows(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = run(sql, binds);
    QList<QJsonObject> out;
    const QSqlRecord rec = q.record();
    QStringList names;
    for (int i = 0; i < rec.count(); ++i)
        names.append(rec.fieldName(i));
    while (q.next()) {
        QJsonObject o;
        for (int i = 0; i < names.size(); ++i)
            o.insert(names[i], toJson(names[i], q.value(i)));
        out.append(o);
    }
    return out;
}

std::optional<QJsonObject> Database::row(const QString &sql, const QVariantList &binds)
{
    const QList<QJsonObject> all = rows(sql, binds);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

QVariant Database::scalar(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = run(sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

qint64 Database::exec(const QString &sql, const QVariantList &binds)
{
    return run(sql, binds).numRowsAffected();
}

qint64 Database::insert(const QString &sql, const QVariantList &binds)
{
    return run(sql, binds).lastInsertId().toLongLong();
}

// Example: "CREATE TRIGGER t … BEGIN UPDATE x SET n = 1; END;" splits into the text before the
// inner ';' and "END". The first part lacks a closing END, so ';' is restored and the next part
// appended, and the whole trigger runs as one statement.
void Database::script(const QString &sql)
{
    // The statements of a script are ours (schema, pragmas), split on ";" at line ends.
    const QStringList parts = sql.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QString pending;
    for (const QString &part : parts) {
        pending += part;
        // A trigger body holds ";" inside BEGIN … END: keep gathering until END closes it.
        const QString upper = pending.toUpper();
        const bool inTrigger = upper.contains(QLatin1String("CREATE TRIGGER")) &&
                               !upper.trimmed().endsWith(QLatin1String("END"));
        if (inTrigger) {
            pending += QLatin1Char(';');
            continue;
        }
        if (!pending.trimmed().isEmpty())
            run(pending, {});
        pending.clear();
    }
}

void Database::begin()
{
    // IMMEDIATE takes SQLite's write lock at BEGIN, so a later write inside the transaction does
    // not fail on a lock upgrade.
    run(QStringLiteral("BEGIN IMMEDIATE"), {});
}

void Database::commit()
{
    run(QStringLiteral("COMMIT"), {});
}

void Database::rollback()
{
    // Bypasses run() because it is reached from transaction()'s catch block, where a DbError would
    // replace the exception being rethrown; a failed rollback is ignored.
    QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
}

void Database::declareJsonColumn(const QString &name)
{
    jsonColumns().insert(name);
}

void Database::declareBoolColumn(const QString &name)
{
    boolColumns().insert(name);
}

QJsonValue Database::toJson(const QString &column, const QVariant &value)
{
    // Checked first, so a NULL in a flag or JSON column stays null rather than becoming false or
    // text.
    if (value.isNull() || !value.isValid())
        return QJsonValue::Null;
    if (boolColumns().contains(column))
        return value.toLongLong() != 0;
    if (jsonColumns().contains(column) && value.typeId() == QMetaType::QString)
        return parseJsonText(value.toString());
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QString Database::jsonText(const QJsonValue &value)
{
    // A value that is neither an array nor an object reads as an empty object through toObject(),
    // so it is stored as {}.
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

QJsonObject Database::shaped(const QJsonObject &record)
{
    QJsonObject out = record;
    for (auto it = out.begin(); it != out.end(); ++it) {
        if (it->isNull())
            continue;
        // Values built by json_object are already JSON: a flag arrives as a number (1 becomes
        // true) and a JSON column arrives as a string of JSON text, which is parsed.
        if (boolColumns().contains(it.key()) && it->isDouble())
            *it = it->toDouble() != 0;
        else if (jsonColumns().contains(it.key()) && it->isString())
            *it = parseJsonText(it->toString());
    }
    return out;
}
