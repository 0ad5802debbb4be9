#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class Database;

// One committed change of a watched table row.
struct ChangeEvent
{
    QString table;
    QString type;          // "INSERT", "UPDATE" or "DELETE"
    QJsonObject record;    // the new row (INSERT, UPDATE)
    QJsonObject oldRecord; // the old row (UPDATE, DELETE)
    QString commitTimestamp;
};

// Publishes row changes of the watched tables, whatever door made them: SQLite triggers write
// each change into the change_log table inside the writer's own transaction (cascades
// included), and flush() reads them back in order and emits them. The server calls flush()
// after every request; listeners (the realtime channels) get each change exactly once, and
// only for what was committed.
class ChangeBus : public QObject
{
    Q_OBJECT
public:
    explicit ChangeBus(Database &db, QObject *parent = nullptr);

    // Creates the triggers that feed change_log for `table` (idempotent). Called by the schema
    // for every watched table.
    static void installTriggers(Database &db, const QString &table);

    void flush();

Q_SIGNALS:
    void changed(const ChangeEvent &event);

private:
    Database &m_db;
};
