/*
 * Builds the fixed catalog of tables, columns, relations and row rules once, on the first call to
 * TableCatalog::all, and answers lookups against it. The small helpers turn literal names into
 * ColumnSpec and RelationSpec values, build assembles the TableSpec entries in a set order, and
 * the TableSpec methods find a column by name, cut a row down to its key, and decide whether a
 * given member may read a row. Pointers returned by column and find point into the static list, so
 * they stay valid for the rest of the program.
 */
#include "rest/table_catalog.h"

namespace {

using Kind = ColumnSpec::Kind;

ColumnSpec col(const char *name, const char *pgType, Kind kind)
{
    return ColumnSpec{QString::fromLatin1(name), QString::fromLatin1(pgType), kind};
}

ColumnSpec id8(const char *name)
{
    return col(name, "int8", Kind::Integer);
}

ColumnSpec uuid(const char *name)
{
    return col(name, "uuid", Kind::Uuid);
}

ColumnSpec text(const char *name)
{
    return col(name, "text", Kind::Text);
}

ColumnSpec stamp(const char *name)
{
    return col(name, "timestamptz", Kind::Timestamp);
}

// The target key is always "id", and the constraint name follows "<table>_<column>_fkey":
// rel("news_messages", "reply_to", "news_messages") gives "news_messages_reply_to_fkey".
RelationSpec rel(const char *table, const char *column, const char *target)
{
    return RelationSpec{QString::fromLatin1(column), QString::fromLatin1(target),
                        QStringLiteral("id"),
                        QStringLiteral("%1_%2_fkey").arg(QLatin1String(table),
                                                         QLatin1String(column))};
}

QList<TableSpec> build()
{
    QList<TableSpec> list;

    // Only the public card of a member: never an address, a CV or a private bio.
    TableSpec profiles;
    profiles.name = QStringLiteral("profiles");
    profiles.primaryKey = QStringLiteral("id");
    profiles.columns = {uuid("id"),         text("username"), text("full_name"),
                        text("avatar_url"), text("country"),  text("headline"),
                        stamp("verified_until"), stamp("created_at")};
    // Kept in the list so relations can point at it, but marked as not exposed for direct queries.
    profiles.exposed = false;
    list.append(profiles);

    TableSpec posts;
    posts.name = QStringLiteral("news_posts");
    posts.primaryKey = QStringLiteral("id");
    posts.columns = {id8("id"),         uuid("author_id"),  text("body"),
                     text("image_url"), text("link_url"),   text("link_title"),
                     text("link_desc"), text("link_site"),  col("msg_count", "int4", Kind::Integer),
                     stamp("created_at"), stamp("edited_at")};
    posts.relations = {rel("news_posts", "author_id", "profiles")};
    posts.writeOwner = QStringLiteral("author_id");
    posts.insertable = {QStringLiteral("author_id"), QStringLiteral("body"),
                        QStringLiteral("image_url"), QStringLiteral("link_url"),
                        QStringLiteral("link_title"), QStringLiteral("link_desc"),
                        QStringLiteral("link_site")};
    posts.updatable = {QStringLiteral("body"),       QStringLiteral("image_url"),
                       QStringLiteral("link_url"),   QStringLiteral("link_title"),
                       QStringLiteral("link_desc"),  QStringLiteral("link_site")};
    posts.deletable = true;
    list.append(posts);

    TableSpec messages;
    messages.name = QStringLiteral("news_messages");
    messages.primaryKey = QStringLiteral("id");
    messages.columns = {id8("id"),   id8("post_id"),      uuid("author_id"), id8("reply_to"),
                        text("body"), stamp("created_at"), stamp("edited_at")};
    messages.relations = {rel("news_messages", "author_id", "profiles"),
                          rel("news_messages", "post_id", "news_posts"),
                          rel("news_messages", "reply_to", "news_messages")};
    messages.writeOwner = QStringLiteral("author_id");
    messages.insertable = {QStringLiteral("post_id"), QStringLiteral("author_id"),
                           QStringLiteral("reply_to"), QStringLiteral("body")};
    messages.updatable = {QStringLiteral("body")};
    messages.deletable = true;
    list.append(messages);

    // Notifications list no insertable columns and stay non-deletable; read_at is the only
    // updatable column.
    TableSpec notifications;
    notifications.name = QStringLiteral("notifications");
    notifications.primaryKey = QStringLiteral("id");
    notifications.columns = {id8("id"),          uuid("user_id"),  uuid("actor_id"),
                             text("type"),       id8("question_id"), id8("answer_id"),
                             id8("comment_id"),  stamp("read_at"), stamp("created_at")};
    notifications.relations = {rel("notifications", "user_id", "profiles"),
                               rel("notifications", "actor_id", "profiles")};
    notifications.readOwner = QStringLiteral("user_id");
    notifications.writeOwner = QStringLiteral("user_id");
    notifications.updatable = {QStringLiteral("read_at")}; // the read mark, nothing else
    list.append(notifications);

    // Blocks are made and removed through the REST function; here they are only read.
    TableSpec blocks;
    blocks.name = QStringLiteral("user_blocks");
    blocks.primaryKey = QStringLiteral("blocker_id");
    blocks.columns = {uuid("blocker_id"), uuid("blocked_id"), stamp("created_at")};
    blocks.relations = {rel("user_blocks", "blocker_id", "profiles"),
                        rel("user_blocks", "blocked_id", "profiles")};
    blocks.readOwner = QStringLiteral("blocker_id");
    blocks.writeOwner = QStringLiteral("blocker_id");
    list.append(blocks);

    // Reports have insertable columns only: nothing is updatable and deletable stays false.
    TableSpec reports;
    reports.name = QStringLiteral("reports");
    reports.primaryKey = QStringLiteral("id");
    reports.columns = {id8("id"),      uuid("reporter_id"), text("target_type"),
                       text("target_id"), text("reason"),   stamp("created_at")};
    reports.relations = {rel("reports", "reporter_id", "profiles")};
    reports.readOwner = QStringLiteral("reporter_id");
    reports.writeOwner = QStringLiteral("reporter_id");
    reports.insertable = {QStringLiteral("reporter_id"), QStringLiteral("target_type"),
                          QStringLiteral("target_id"), QStringLiteral("reason")};
    list.append(reports);
    return list;
}

} // namespace

const ColumnSpec *TableSpec::column(const QString &wanted) const
{
    // Linear scan over a handful of columns; a null result marks a name that is not in the
    // catalog.
    for (const ColumnSpec &c : columns) {
        if (c.name == wanted)
            return &c;
    }
    return nullptr;
}

QJsonObject TableSpec::keyOnly(const QJsonObject &row) const
{
    return QJsonObject{{primaryKey, row.value(primaryKey)}};
}

bool TableSpec::readableBy(const QJsonObject &row, const QString &userId) const
{
    // An empty readOwner makes every row public, to visitors as well.
    if (readOwner.isEmpty())
        return true;
    // The empty-id check matters: a missing or null owner column converts to an empty string,
    // which would otherwise match a visitor's empty id.
    return !userId.isEmpty() && row.value(readOwner).toString() == userId;
}

namespace TableCatalog {

const QList<TableSpec> &all()
{
    // Function-local static: built on first use, and C++ guarantees the initialisation runs once
    // even when threads race to it.
    static const QList<TableSpec> list = build();
    return list;
}

const TableSpec *find(const QString &name)
{
    // Matches the exact, case-sensitive name; find does not filter on exposed, so profiles is
    // returned too.
    for (const TableSpec &t : all()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

} // namespace TableCatalog
