#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The tables the program reads and writes directly (table queries and realtime), as the
// hosted database exposes them: columns with their Postgres type names, the many-to-one
// relations an embed may follow, and who reads a row. Only names from here are ever spliced
// into SQL; everything a client sends is checked against this list first.
struct ColumnSpec
{
    enum class Kind { Integer, Text, Uuid, Timestamp };
    QString name;
    QString pgType; // "int8", "int4", "text", "uuid", "timestamptz"
    Kind kind = Kind::Text;
};

struct RelationSpec
{
    QString column;     // the foreign key column of the table ("author_id")
    QString target;     // the table it points at ("profiles")
    QString targetKey;  // the referenced column ("id")
    QString constraint; // the constraint name a hint may use ("news_posts_author_id_fkey")
};

struct TableSpec
{
    QString name;
    QString primaryKey;
    QList<ColumnSpec> columns;
    QList<RelationSpec> relations;
    // The column that names the only member who may read a row; empty: everybody reads it.
    QString readOwner;
    // The column that names the member who may write a row (insert as, update, delete).
    QString writeOwner;
    bool exposed = true; // false: only reachable through an embed (profiles)
    QStringList insertable;
    QStringList updatable;
    bool deletable = false;

    const ColumnSpec *column(const QString &name) const;
    // The row reduced to its primary key, as change messages carry an old row.
    QJsonObject keyOnly(const QJsonObject &row) const;
    // Whether `userId` (empty for a visitor) may read `row`.
    bool readableBy(const QJsonObject &row, const QString &userId) const;
};

namespace TableCatalog {

const TableSpec *find(const QString &name);
const QList<TableSpec> &all();

} // namespace TableCatalog
