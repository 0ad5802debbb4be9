/*
 * Fills an empty database with the demo community from a bundled JSON resource, in one pass.
 * DemoSeed::run checks that nothing was seeded before and that no member exists, then hands the
 * parsed JSON to Seeder, whose run goes members, questions, listings, projects: members come first
 * because every later row resolves its author by username through m_ids. All dates are computed
 * back from one instant taken at construction, and the fixed-seed generator makes join dates, vote
 * counts and answer delays repeat on every run. The seed and its marker row are written in one
 * transaction.
 */
#include "seed/demo_seed.h"

#include "auth/auth_service.h"
#include "core/clock.h"
#include "core/countries.h"
#include "core/database.h"
#include "core/log.h"
#include "core/schema.h"
#include "core/text_rules.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

namespace {

// Demo addresses are in a reserved domain: they can never receive mail.
const char kDemoDomain[] = "demo.zanvelo.invalid";
const char kSeededKey[] = "demo_seeded_at";

// Non-string values and empty strings both become SQL NULL, so optional JSON fields never store
// "".
QVariant textOrNull(const QJsonValue &v)
{
    return v.isString() && !v.toString().isEmpty() ? QVariant(v.toString()) : QVariant();
}

// Each tag goes through TextRules::normTag; a non-string entry reaches it as an empty string.
QJsonArray normalisedTags(const QJsonArray &tags)
{
    QJsonArray out;
    for (const QJsonValue &t : tags)
        out.append(TextRules::normTag(t.toString()));
    return out;
}

class Seeder
{
public:
    // m_now is read once so every timestamp of one seeding shares the same reference instant.
    Seeder(Database &db, const QJsonObject &data)
        : m_db(db), m_data(data), m_now(Clock::now()), m_random(20240611)
    {}

    void run()
    {
        members();
        questions();
        listings();
        projects();
    }

    // Counts entries in the JSON, not rows written; used only for the closing log line.
    int count(const char *key) const
    {
        return int(m_data.value(QLatin1String(key)).toArray().size());
    }

private:
    // Turns a fractional age into an ISO time: 1.5 days back subtracts 129,600,000 ms from m_now.
    QString at(double daysAgo) const
    {
        return Clock::iso(m_now.addMSecs(-qint64(daysAgo * 24 * 3600 * 1000)));
    }
    // Resolves a username to the id created in members; an unknown name yields an empty QString.
    QString member(const QJsonValue &username) const { return m_ids.value(username.toString()); }

    void members()
    {
        for (const QJsonValue &v : m_data.value(QStringLiteral("members")).toArray()) {
            const QJsonObject m = v.toObject();
            const QString username = m.value(QStringLiteral("username")).toString();
            const QString id = AuthService::createMember(
                m_db, username + QLatin1Char('@') + QLatin1String(kDemoDomain), QByteArray(),
                QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("demo"), true}},
                username, true);
            // m_ids serves lookups by username; m_order keeps creation order and is the pool votes
            // draws voters from.
            m_ids.insert(username, id);
            m_order.append(id);
            const auto country = Countries::find(m.value(QStringLiteral("country")).toString());
            QJsonArray cv;
            for (const QJsonValue &e : m.value(QStringLiteral("cv")).toArray()) {
                QJsonObject entry = e.toObject();
                // CV entry ids come from QUuid::createUuid, not from m_random, so they differ
                // between runs while the rest of the seed repeats.
                entry.insert(QStringLiteral("id"),
                             QUuid::createUuid().toString(QUuid::WithoutBraces));
                // Missing text fields get "", missing end or url get null, and current is forced
                // to a boolean, so every stored entry carries the same keys.
                for (const char *key : {"org", "description"}) {
                    if (!entry.contains(QLatin1String(key)))
                        entry.insert(QLatin1String(key), QString());
                }
                for (const char *key : {"end", "url"}) {
                    if (!entry.contains(QLatin1String(key)))
                        entry.insert(QLatin1String(key), QJsonValue::Null);
                }
                entry.insert(QStringLiteral("current"),
                             entry.value(QStringLiteral("current")).toBool());
                cv.append(entry);
            }
            // bounded(300) yields 0 to 299, so members joined between 120 and 419 days before now.
            const QString joined = at(120 + m_random.bounded(300));
            // Only a member marked verified gets verified_until, one year past now; the same
            // joined time is written to profiles here and to users just after.
            m_db.exec(
                QStringLiteral("UPDATE profiles SET full_name = ?, country = ?, country_code = ?, "
                               "headline = ?, bio = ?, stack = ?, languages = ?, github_url = ?, "
                               "website_url = ?, years_exp = ?, open_to = ?, cv = ?, "
                               "verified_until = ?, created_at = ?, updated_at = ? WHERE id = ?"),
                {textOrNull(m.value(QStringLiteral("full_name"))),
                 country ? QVariant(country->nameFr) : QVariant(),
                 country ? QVariant(country->code) : QVariant(),
                 textOrNull(m.value(QStringLiteral("headline"))),
                 textOrNull(m.value(QStringLiteral("bio"))),
                 Database::jsonText(normalisedTags(m.value(QStringLiteral("stack")).toArray())),
                 Database::jsonText(m.value(QStringLiteral("languages")).toArray()),
                 textOrNull(m.value(QStringLiteral("github_url"))),
                 textOrNull(m.value(QStringLiteral("website_url"))),
                 m.value(QStringLiteral("years_exp")).toInt(),
                 Database::jsonText(m.value(QStringLiteral("open_to")).toArray()),
                 Database::jsonText(cv),
                 m.value(QStringLiteral("verified")).toBool()
                     ? QVariant(Clock::iso(m_now.addDays(365)))
                     : QVariant(),
                 joined, joined, id});
            m_db.exec(
                QStringLiteral("UPDATE users SET created_at = ?, updated_at = ? WHERE id = ?"),
                {joined, joined, id});
        }
    }

    // Voters for an answer: a few members other than its author, up-votes mostly.
    void votes(qint64 answerId, const QString &author, bool accepted, const QString &when)
    {
        // Accepted answers get 3 to 7 up-votes, others 0 to 4; one answer in ten also gets a
        // single down-vote.
        const int ups = accepted ? 3 + int(m_random.bounded(5)) : int(m_random.bounded(5));
        const int downs = m_random.bounded(10) == 0 ? 1 : 0;
        QList<QString> pool = m_order;
        pool.removeAll(author);
        // takeAt removes each chosen voter, so nobody votes twice on one answer, and the loop
        // stops early once the pool of all members but the author runs out.
        for (int i = 0; i < ups + downs && !pool.isEmpty(); ++i) {
            const QString voter = pool.takeAt(int(m_random.bounded(qsizetype(pool.size()))));
            m_db.exec(QStringLiteral("INSERT INTO votes (answer_id, user_id, value, created_at) "
                                     "VALUES (?, ?, ?, ?)"),
                      {answerId, voter, i < ups ? 1 : -1, when});
        }
    }

    void comments(const QJsonArray &list, qint64 questionId, const QVariant &answerId,
                  double daysAgo)
    {
        for (const QJsonValue &v : list) {
            const QJsonObject c = v.toObject();
            // Shrinking the age by a tenth before each comment puts comments after their parent
            // and each after the previous one: a parent 10 days old gives comments at 9, 8.1 and
            // 7.29 days ago.
            daysAgo *= 0.9;
            const QString when = at(daysAgo);
            m_db.exec(
                QStringLiteral("INSERT INTO comments (question_id, answer_id, author_id, body, "
                               "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                {questionId, answerId, member(c.value(QStringLiteral("author"))),
                 c.value(QStringLiteral("body")).toString(), when, when});
        }
    }

    void questions()
    {
        for (const QJsonValue &v : m_data.value(QStringLiteral("questions")).toArray()) {
            const QJsonObject q = v.toObject();
            const double asked = q.value(QStringLiteral("days_ago")).toDouble();
            const QString title = q.value(QStringLiteral("title")).toString();
            const QString body = q.value(QStringLiteral("body")).toString();
            const QJsonArray tags = normalisedTags(q.value(QStringLiteral("tags")).toArray());
            QStringList searchParts{title, body};
            for (const QJsonValue &t : tags)
                searchParts.append(t.toString());
            const QString created = at(asked);
            const qint64 qid = m_db.insert(
                QStringLiteral("INSERT INTO questions (author_id, title, body, tags, search, "
                               "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {member(q.value(QStringLiteral("author"))), title, body, Database::jsonText(tags),
                 Schema::searchText(searchParts), created, created});
            // Answers come in over the hours after the question, never in the future.
            double answered = asked;
            for (const QJsonValue &av : q.value(QStringLiteral("answers")).toArray()) {
                const QJsonObject a = av.toObject();
                // Each answer comes 1 to 20 hours after the previous one, but its age never drops
                // below a fifth of the previous age, which keeps it in the past: from 2 days a
                // 20-hour step gives about 1.17 days; from 0.1 days a 1-hour step gives about
                // 0.058, above the floor of 0.02.
                answered = std::max(answered * 0.2, answered - (1 + m_random.bounded(20)) / 24.0);
                const QString when = at(answered);
                const QString author = member(a.value(QStringLiteral("author")));
                const qint64 aid = m_db.insert(
                    QStringLiteral("INSERT INTO answers (question_id, author_id, body, created_at, "
                                   "updated_at) VALUES (?, ?, ?, ?, ?)"),
                    {qid, author, a.value(QStringLiteral("body")).toString(), when, when});
                const bool accepted = a.value(QStringLiteral("accepted")).toBool();
                // Votes carry the answer's own time; if several answers are flagged accepted, each
                // UPDATE overwrites the last, so the final one stays in accepted_answer_id.
                votes(aid, author, accepted, when);
                if (accepted)
                    m_db.exec(
                        QStringLiteral("UPDATE questions SET accepted_answer_id = ? WHERE id = ?"),
                        {aid, qid});
                comments(a.value(QStringLiteral("comments")).toArray(), qid, aid, answered);
            }
            // Question comments start from the question's own age, so they can fall before or
            // between its answers.
            comments(q.value(QStringLiteral("comments")).toArray(), qid, QVariant(), asked);
        }
    }

    void listings()
    {
        const QDate today = Clock::today();
        // A numeric offset becomes a date counted from today's calendar date, e.g. 14 gives the
        // date two weeks ahead; a missing or non-numeric offset stores NULL.
        const auto date = [&](const QJsonValue &offset) {
            return offset.isDouble() ? QVariant(today.addDays(offset.toInt()).toString(Qt::ISODate))
                                     : QVariant();
        };
        for (const QJsonValue &v : m_data.value(QStringLiteral("listings")).toArray()) {
            const QJsonObject l = v.toObject();
            // "ALL" is stored as the country text itself; otherwise the French name of a found
            // country is stored, or NULL.
            const QString wanted = l.value(QStringLiteral("country")).toString();
            const auto country = Countries::find(wanted);
            const QString when = at(l.value(QStringLiteral("days_ago")).toDouble());
            m_db.exec(
                QStringLiteral("INSERT INTO listings (section, kind, title, meta, body, tags, "
                               "country, country_code, link, start_date, end_date, author_id, "
                               "created_at, updated_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {l.value(QStringLiteral("section")).toString(),
                 l.value(QStringLiteral("kind")).toString(),
                 l.value(QStringLiteral("title")).toString(),
                 l.value(QStringLiteral("meta")).toString(),
                 l.value(QStringLiteral("body")).toString(),
                 Database::jsonText(normalisedTags(l.value(QStringLiteral("tags")).toArray())),
                 wanted == QLatin1String("ALL") ? QVariant(wanted)
                 : country                      ? QVariant(country->nameFr)
                                                : QVariant(),
                 country ? QVariant(country->code) : QVariant(),
                 textOrNull(l.value(QStringLiteral("link"))),
                 date(l.value(QStringLiteral("start_in_days"))),
                 date(l.value(QStringLiteral("end_in_days"))),
                 member(l.value(QStringLiteral("author"))), when, when});
        }
    }

    void projects()
    {
        for (const QJsonValue &v : m_data.value(QStringLiteral("projects")).toArray()) {
            const QJsonObject p = v.toObject();
            const double daysAgo = p.value(QStringLiteral("days_ago")).toDouble();
            const QString when = at(daysAgo);
            const qint64 pid = m_db.insert(
                QStringLiteral(
                    "INSERT INTO projects (title, description, url, cover_url, tags, "
                    "author_id, created_at, updated_at) VALUES (?, ?, ?, NULL, ?, ?, ?, ?)"),
                {p.value(QStringLiteral("title")).toString(),
                 p.value(QStringLiteral("description")).toString(),
                 textOrNull(p.value(QStringLiteral("url"))),
                 Database::jsonText(normalisedTags(p.value(QStringLiteral("tags")).toArray())),
                 member(p.value(QStringLiteral("author"))), when, when});
            // Rating keys are usernames; every rating is dated halfway between the project's
            // creation and now.
            const QJsonObject ratings = p.value(QStringLiteral("ratings")).toObject();
            for (auto it = ratings.begin(); it != ratings.end(); ++it) {
                const QString rated = at(daysAgo * 0.5);
                m_db.exec(QStringLiteral("INSERT INTO project_ratings (project_id, user_id, stars, "
                                         "created_at, updated_at) VALUES (?, ?, ?, ?, ?)"),
                          {pid, m_ids.value(it.key()), it->toInt(), rated, rated});
            }
        }
    }

    Database &m_db;
    QJsonObject m_data;
    QDateTime m_now;
    QRandomGenerator m_random; // fixed seed: the same demo every time
    QHash<QString, QString> m_ids;
    QList<QString> m_order;
};

} // namespace

namespace DemoSeed {

void run(Database &db)
{
    // A present marker ends the run quietly, so later starts with the demo seed do nothing.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM meta WHERE key = ?"),
                  {QLatin1String(kSeededKey)})
            .toInt() > 0)
        return;
    // A database that has members but no marker is left alone, with a log line saying why.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM profiles")).toInt() > 0) {
        Log::line(QStringLiteral("demo data: skipped, the database already has members"));
        return;
    }
    QFile file(QStringLiteral(":/seed/demo_data.json"));
    // The data is a compiled-in Qt resource; failing to open it is raised as a DbError for the
    // caller to report.
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("the demo data resource is missing"), false);
    // Malformed JSON gives an empty object, so the seed then inserts nothing but still writes the
    // marker.
    const QJsonObject data = QJsonDocument::fromJson(file.readAll()).object();
    Seeder seeder(db, data);
    // The marker is written inside the same transaction as the data, so the two commit together.
    db.transaction([&] {
        seeder.run();
        db.exec(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"),
                {QLatin1String(kSeededKey), Clock::nowIso()});
    });
    Log::line(QStringLiteral("demo data: %1 members, %2 questions, %3 listings, %4 projects")
                  .arg(seeder.count("members"))
                  .arg(seeder.count("questions"))
                  .arg(seeder.count("listings"))
                  .arg(seeder.count("projects")));
}

} // namespace DemoSeed
