/*
 * Defines the database schema as a list of numbered steps and applies the missing ones in order.
 * Each step is SQL text plus an optional function. migrate() runs both in one transaction that
 * also records the step's number in SQLite's user_version, so a failed step leaves the previous
 * version in place for the next call. migrate() also declares, once per process, which result
 * columns Database converts from JSON text or from 0/1. ownedTables() and watchedTables() name
 * tables by role, and searchText() normalizes text with the same folding used elsewhere.
 */
#include "core/schema.h"

#include "core/change_bus.h"
#include "core/database.h"
#include "core/text_rules.h"

#include <functional>

namespace {

// Step 1: members and sessions, the forum, listings, projects, spaces, notifications, blocks,
// reports, idempotent-write memory and the change log.
const char kStep1[] = R"SQL(
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT,
    user_metadata TEXT NOT NULL DEFAULT '{}',
    email_confirmed_at TEXT,
    confirmation_sent_at TEXT,
    recovery_sent_at TEXT,
    last_sign_in_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    method TEXT NOT NULL,
    created_at TEXT NOT NULL,
    refreshed_at TEXT
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    revoked INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE one_time_tokens (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    redirect_to TEXT,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);
CREATE TABLE profiles (
    id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    full_name TEXT,
    avatar_url TEXT,
    country TEXT,
    country_code TEXT,
    headline TEXT,
    bio TEXT,
    bio_public INTEGER NOT NULL DEFAULT 1,
    stack TEXT NOT NULL DEFAULT '[]',
    languages TEXT NOT NULL DEFAULT '[]',
    github_url TEXT,
    website_url TEXT,
    years_exp INTEGER,
    open_to TEXT NOT NULL DEFAULT '[]',
    cv TEXT NOT NULL DEFAULT '[]',
    cv_public INTEGER NOT NULL DEFAULT 1,
    verified_until TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX profiles_country ON profiles(country_code);
CREATE TABLE questions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    author_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    tags TEXT NOT NULL DEFAULT '[]',
    search TEXT NOT NULL DEFAULT '',
    accepted_answer_id INTEGER REFERENCES answers(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX questions_created ON questions(created_at);
CREATE INDEX questions_author ON questions(author_id);
CREATE TABLE answers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
    author_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX answers_question ON answers(question_id);
CREATE INDEX answers_author ON answers(author_id);
CREATE TABLE votes (
    answer_id INTEGER NOT NULL REFERENCES answers(id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    value INTEGER NOT NULL CHECK (value IN (-1, 1)),
    created_at TEXT NOT NULL,
    PRIMARY KEY (answer_id, user_id)
);
CREATE INDEX votes_user ON votes(user_id);
CREATE TABLE comments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
    answer_id INTEGER REFERENCES answers(id) ON DELETE CASCADE,
    author_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX comments_question ON comments(question_id);
CREATE INDEX comments_author ON comments(author_id);
CREATE TABLE listings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    section TEXT NOT NULL CHECK (section IN ('opportunity', 'mentor')),
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    meta TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '[]',
    country TEXT,
    country_code TEXT,
    link TEXT,
    start_date TEXT,
    end_date TEXT,
    author_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX listings_section ON listings(section, created_at);
CREATE INDEX listings_author ON listings(author_id);
CREATE TABLE projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    url TEXT,
    cover_url TEXT,
    tags TEXT NOT NULL DEFAULT '[]',
    author_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX projects_author ON projects(author_id);
CREATE TABLE project_ratings (
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    stars INTEGER NOT NULL CHECK (stars BETWEEN 1 AND 5),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (project_id, user_id)
);
CREATE INDEX project_ratings_user ON project_ratings(user_id);
CREATE TABLE spaces (
    slug TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('country', 'tech')),
    name TEXT NOT NULL,
    code TEXT,
    tag TEXT,
    desc_fr TEXT NOT NULL DEFAULT '',
    desc_en TEXT NOT NULL DEFAULT '',
    position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE notifications (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    actor_id TEXT REFERENCES profiles(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    question_id INTEGER REFERENCES questions(id) ON DELETE CASCADE,
    answer_id INTEGER REFERENCES answers(id) ON DELETE CASCADE,
    comment_id INTEGER REFERENCES comments(id) ON DELETE CASCADE,
    read_at TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX notifications_user ON notifications(user_id, created_at);
CREATE INDEX notifications_actor ON notifications(actor_id);
CREATE TABLE user_blocks (
    blocker_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    blocked_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    PRIMARY KEY (blocker_id, blocked_id)
);
CREATE INDEX user_blocks_blocked ON user_blocks(blocked_id);
CREATE TABLE reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    reporter_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    target_type TEXT NOT NULL,
    target_id TEXT NOT NULL,
    reason TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX reports_reporter ON reports(reporter_id);
CREATE TABLE idempotency_keys (
    owner TEXT NOT NULL,
    key TEXT NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    status INTEGER NOT NULL,
    body BLOB,
    created_at TEXT NOT NULL,
    PRIMARY KEY (owner, key)
);
CREATE TABLE change_log (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    tbl TEXT NOT NULL,
    op TEXT NOT NULL,
    record TEXT,
    old_record TEXT,
    at TEXT NOT NULL
);
CREATE VIEW member_rep AS
    SELECT uid AS user_id, MAX(0, SUM(pts)) AS rep FROM (
        SELECT a.author_id AS uid, SUM(CASE WHEN v.value > 0 THEN 10 ELSE -2 END) AS pts
          FROM votes v JOIN answers a ON a.id = v.answer_id GROUP BY a.author_id
        UNION ALL
        SELECT a.author_id, 15 * COUNT(*)
          FROM questions q JOIN answers a ON a.id = q.accepted_answer_id
         WHERE a.author_id <> q.author_id GROUP BY a.author_id
        UNION ALL
        SELECT p.author_id, 5 * COUNT(*)
          FROM project_ratings r JOIN projects p ON p.id = r.project_id
         WHERE r.stars >= 4 GROUP BY p.author_id
    ) GROUP BY uid
)SQL";

// Step 2: the news feed and its threads (read and written through the table queries), and
// the metadata of stored pictures. msg_count follows the thread through triggers, so that a
// message removed by any door (its author, its post, an account deletion) is counted out.
// Each stored version of an object is a file named by its version id; a version's file is
// listed for removal when its row goes or a new version replaces it, whatever the door.
const char kStep2[] = R"SQL(
CREATE TABLE news_posts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    author_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    image_url TEXT,
    link_url TEXT,
    link_title TEXT,
    link_desc TEXT,
    link_site TEXT,
    msg_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    edited_at TEXT
);
CREATE INDEX news_posts_created ON news_posts(created_at);
CREATE INDEX news_posts_author ON news_posts(author_id);
CREATE TABLE news_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    post_id INTEGER NOT NULL REFERENCES news_posts(id) ON DELETE CASCADE,
    author_id TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    reply_to INTEGER REFERENCES news_messages(id) ON DELETE SET NULL,
    body TEXT NOT NULL,
    created_at TEXT NOT NULL,
    edited_at TEXT
);
CREATE INDEX news_messages_post ON news_messages(post_id, created_at);
CREATE INDEX news_messages_author ON news_messages(author_id);
CREATE INDEX news_messages_reply ON news_messages(reply_to);
CREATE TRIGGER news_messages_count_ins AFTER INSERT ON news_messages BEGIN
    UPDATE news_posts SET msg_count = msg_count + 1 WHERE id = NEW.post_id;
END;
CREATE TRIGGER news_messages_count_del AFTER DELETE ON news_messages BEGIN
    UPDATE news_posts SET msg_count = MAX(0, msg_count - 1) WHERE id = OLD.post_id;
END;
CREATE TABLE storage_objects (
    id TEXT PRIMARY KEY,
    bucket_id TEXT NOT NULL,
    name TEXT NOT NULL,
    owner_id TEXT REFERENCES users(id) ON DELETE CASCADE,
    version TEXT NOT NULL,
    content_type TEXT NOT NULL,
    cache_control TEXT NOT NULL,
    size INTEGER NOT NULL,
    etag TEXT NOT NULL,
    user_metadata TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    last_accessed_at TEXT,
    UNIQUE (bucket_id, name)
);
CREATE INDEX storage_objects_owner ON storage_objects(owner_id);
CREATE TABLE storage_trash (
    bucket_id TEXT NOT NULL,
    file TEXT NOT NULL,
    PRIMARY KEY (bucket_id, file)
);
CREATE TRIGGER storage_objects_trash AFTER DELETE ON storage_objects BEGIN
    INSERT OR IGNORE INTO storage_trash (bucket_id, file) VALUES (OLD.bucket_id, OLD.version);
END;
CREATE TRIGGER storage_objects_replaced AFTER UPDATE OF version ON storage_objects
WHEN OLD.version <> NEW.version BEGIN
    INSERT OR IGNORE INTO storage_trash (bucket_id, file) VALUES (OLD.bucket_id, OLD.version);
END
)SQL";

// One schema version; the step at index i takes a database from user_version i to i + 1.
struct Step
{
    const char *sql;
    std::function<void(Database &)> after; // data or triggers the SQL alone cannot express
};

const QList<Step> &steps()
{
    // Step 1's member_rep view scores each member by adding +10 per up-vote and −2 per down-vote
    // on their answers, 15 per answer accepted on another member's question, and 5 per 4- or
    // 5-star rating of their projects, floored at 0. For example, 3 up-votes, 2 down-votes and one
    // accepted answer give 30 − 4 + 15 = 41. A member with none of these has no row. questions
    // refers to answers before answers is created, which SQLite accepts because it resolves
    // foreign key targets only when enforcing them.
    static const QList<Step> list = {
        {kStep1,
         [](Database &db) { ChangeBus::installTriggers(db, QStringLiteral("notifications")); }},
        {kStep2,
         [](Database &db) {
             // Runs in the step's transaction after kStep2's SQL, so these tables exist here and
             // the triggers are present exactly when version 2 is recorded. In that SQL,
             // storage_trash receives the old version's file when a storage_objects row is deleted
             // or its version changes; the (bucket_id, file) key with INSERT OR IGNORE keeps a
             // repeat from failing. The message-count trigger stops at 0 on delete.
             ChangeBus::installTriggers(db, QStringLiteral("news_posts"));
             ChangeBus::installTriggers(db, QStringLiteral("news_messages"));
         }},
        // Step 3 and later: append here (a new table that belongs to a member also goes into
        // ownedTables(), and one whose changes are published into watchedTables() with a call
        // of ChangeBus::installTriggers in its step).
    };
    return list;
}

// Fills Database's process-wide shape sets; the static flag makes every later call, one per
// migrate(), return at once.
void declareShapes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Shapes go by result-column name in every query, whatever the table. user_metadata is parsed
    // in both users and storage_objects, and names such as author, actor or my_votes match no
    // column created here, only columns of that name in query results. An undeclared column, such
    // as listings.meta, stays text.
    for (const char *name :
         {"tags", "stack", "languages", "open_to", "cv", "user_metadata", "profiles", "profile",
          "author", "actor", "question", "project_ratings", "top_contributors", "my_votes"})
        Database::declareJsonColumn(QString::fromLatin1(name));
    // Only these two come out as booleans; other 0/1 columns, such as refresh_tokens.revoked, come
    // out as numbers.
    for (const char *name : {"bio_public", "cv_public"})
        Database::declareBoolColumn(QString::fromLatin1(name));
}

} // namespace

namespace Schema {

int version(Database &db)
{
    // user_version is 0 in a new database and counts the steps applied.
    return db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
}

void migrate(Database &db)
{
    declareShapes();
    const QList<Step> &all = steps();
    // Starts at the recorded version: a new database runs every step, one at version 1 runs step 2
    // only, and one at or past the list's size runs none.
    for (int v = version(db); v < all.size(); ++v) {
        // Each step commits on its own, so a failure rolls back only that step and leaves
        // user_version at the last step completed.
        db.transaction([&] {
            // script() splits on ';' and gathers a CREATE TRIGGER until its text ends with END, so
            // a trigger added in a later step must close its body with END followed by ';' or the
            // end of the text.
            db.script(QString::fromUtf8(all[v].sql));
            // The function is optional; a step without data or triggers of its own leaves it
            // empty.
            if (all[v].after)
                all[v].after(db);
            // PRAGMA takes no bound value; the number is ours.
            db.script(QStringLiteral("PRAGMA user_version = %1").arg(v + 1));
        });
    }
}

// Pairs each member-owned table with the columns holding a member's id; notifications lists two
// because a member appears there as recipient or as actor. storage_objects.owner_id refers to
// users and the others to profiles. Every listed column cascades on delete, so removing a users
// row removes the rows of all these tables while foreign keys are on.
const QList<OwnedTable> &ownedTables()
{
    static const QList<OwnedTable> list = {
        {QStringLiteral("questions"), {QStringLiteral("author_id")}},
        {QStringLiteral("answers"), {QStringLiteral("author_id")}},
        {QStringLiteral("comments"), {QStringLiteral("author_id")}},
        {QStringLiteral("votes"), {QStringLiteral("user_id")}},
        {QStringLiteral("listings"), {QStringLiteral("author_id")}},
        {QStringLiteral("projects"), {QStringLiteral("author_id")}},
        {QStringLiteral("project_ratings"), {QStringLiteral("user_id")}},
        {QStringLiteral("user_blocks"), {QStringLiteral("blocker_id")}},
        {QStringLiteral("reports"), {QStringLiteral("reporter_id")}},
        {QStringLiteral("notifications"), {QStringLiteral("user_id"), QStringLiteral("actor_id")}},
        {QStringLiteral("news_posts"), {QStringLiteral("author_id")}},
        {QStringLiteral("news_messages"), {QStringLiteral("author_id")}},
        {QStringLiteral("storage_objects"), {QStringLiteral("owner_id")}},
    };
    return list;
}

// The same three tables that steps() passes to ChangeBus::installTriggers.
const QStringList &watchedTables()
{
    static const QStringList list = {QStringLiteral("notifications"),
                                     QStringLiteral("news_posts"),
                                     QStringLiteral("news_messages")};
    return list;
}

QString searchText(const QStringList &parts)
{
    // Folds the parts, joined by single spaces, as one text, using the same TextRules::fold that
    // the country lookup uses.
    return TextRules::fold(parts.join(QLatin1Char(' ')));
}

} // namespace Schema
