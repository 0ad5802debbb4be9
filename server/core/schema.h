#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database;

// The database layout, in numbered steps kept in PRAGMA user_version. A later step is appended
// to the list in schema.cpp; a step already applied is never edited.
namespace Schema {

// Applies the steps the file has not seen yet, each in its own transaction.
void migrate(Database &db);
int version(Database &db);

// A table whose rows belong to a member: exported with the account and removed with it. The
// owner columns name the member (several for a table such as notifications, whose rows belong
// to the recipient and also go when the actor leaves).
struct OwnedTable
{
    QString table;
    QStringList ownerColumns;
    bool exported = true; // false: removed with the account but not part of the export
};
const QList<OwnedTable> &ownedTables();

// The tables whose changes are published on the change bus (see change_bus.h).
const QStringList &watchedTables();

// Folded text kept beside titles and bodies so that search ignores case and accents.
QString searchText(const QStringList &parts);

} // namespace Schema
