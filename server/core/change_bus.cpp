/*
 * Captures row changes with SQLite triggers and replays them as signals. installTriggers() builds
 * INSERT, UPDATE and DELETE triggers for one table, and each writes whole rows as JSON into
 * change_log. flush() then reads every pending entry in seq order, deletes them and emits one
 * ChangeEvent each.
 */
#include "core/change_bus.h"

#include "core/clock.h"
#include "core/database.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Table and column names come from our own schema, never from a client; still, only plain
// identifiers are spliced into the trigger text.
bool plainIdentifier(const QString &name)
{
    // Lower-case names only: post_tags passes, while Posts or post-tags makes installTriggers()
    // throw.
    static const QRegularExpression re(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString rowObject(const QStringList &columns, const QString &alias)
{
    QStringList pairs;
    // For columns id and title with alias NEW this yields json_object('id', NEW.id, 'title',
    // NEW.title), since %1 serves as both key and column.
    for (const QString &c : columns)
        pairs.append(QStringLiteral("'%1', %2.%1").arg(c, alias));
    return QStringLiteral("json_object(%1)").arg(pairs.join(QStringLiteral(", ")));
}

QJsonObject parseObject(const QJsonValue &text)
{
    // A NULL record or old_record column is not a string and becomes an empty object.
    if (!text.isString())
        return {};
    return Database::shaped(QJsonDocument::fromJson(text.toString().toUtf8()).object());
}

} // namespace

ChangeBus::ChangeBus(Database &db, QObject *parent) : QObject(parent), m_db(db) {}

void ChangeBus::installTriggers(Database &db, const QString &table)
{
    if (!plainIdentifier(table))
        throw DbError(QStringLiteral("bad table name"), false);
    QStringList columns;
    for (const QJsonObject &col :
         db.rows(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table})) {
        const QString name = col.value(QStringLiteral("name")).toString();
        if (!plainIdentifier(name))
            throw DbError(QStringLiteral("bad column name"), false);
        columns.append(name);
    }
    const QString newRow = rowObject(columns, QStringLiteral("NEW"));
    const QString oldRow = rowObject(columns, QStringLiteral("OLD"));
    const QString stamp = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ','now')");
    // Dropping first lets a repeat call rebuild the triggers from the table's current columns. The
    // single multi-argument arg() fills %1 to %4 in one pass, so the % signs in the strftime
    // format are left alone.
    db.script(QStringLiteral("DROP TRIGGER IF EXISTS zv_change_%1_ins;"
                             "DROP TRIGGER IF EXISTS zv_change_%1_upd;"
                             "DROP TRIGGER IF EXISTS zv_change_%1_del;"
                             "CREATE TRIGGER zv_change_%1_ins AFTER INSERT ON %1 BEGIN "
                             "INSERT INTO change_log(tbl, op, record, old_record, at) "
                             "VALUES ('%1', 'INSERT', %2, NULL, %4); END;"
                             "CREATE TRIGGER zv_change_%1_upd AFTER UPDATE ON %1 BEGIN "
                             "INSERT INTO change_log(tbl, op, record, old_record, at) "
                             "VALUES ('%1', 'UPDATE', %2, %3, %4); END;"
                             "CREATE TRIGGER zv_change_%1_del AFTER DELETE ON %1 BEGIN "
                             "INSERT INTO change_log(tbl, op, record, old_record, at) "
                             "VALUES ('%1', 'DELETE', NULL, %3, %4); END;")
                  .arg(table, newRow, oldRow, stamp));
}

void ChangeBus::flush()
{
    const QList<QJsonObject> pending = m_db.rows(
        QStringLiteral("SELECT seq, tbl, op, record, old_record, at FROM change_log ORDER BY seq"));
    if (pending.isEmpty())
        return;
    const qint64 last = pending.last().value(QStringLiteral("seq")).toInteger();
    // Only entries up to the last seq read are deleted, before any signal fires. An entry with a
    // higher seq, written after the read, stays for the next flush.
    m_db.exec(QStringLiteral("DELETE FROM change_log WHERE seq <= ?"), {last});
    for (const QJsonObject &row : pending) {
        ChangeEvent e;
        e.table = row.value(QStringLiteral("tbl")).toString();
        e.type = row.value(QStringLiteral("op")).toString();
        e.record = parseObject(row.value(QStringLiteral("record")));
        // INSERT events get an empty oldRecord and DELETE events an empty record, because the
        // trigger writes NULL there.
        e.oldRecord = parseObject(row.value(QStringLiteral("old_record")));
        e.commitTimestamp = row.value(QStringLiteral("at")).toString();
        Q_EMIT changed(e);
    }
}
