// Spaces (one per country, one per technology), top contributors and platform figures.

#include "api/api_service.h"

#include "core/clock.h"
#include "core/countries.h"
#include "core/database.h"

#include <QHash>

namespace {

// One entry of the tech catalogue. slug identifies the space and is the upsert key in
// ensureSpaces, name is a single display name for both languages, and tag is the value matched
// against profile stacks and question and listing tags. In every entry below, slug and tag are
// identical.
struct TechSpace
{
    const char *slug;
    const char *name;
    const char *tag;
    const char *descFr;
    const char *descEn;
};

// The technology spaces of the catalogue; each gathers the questions of one tag.
const TechSpace kTechSpaces[] = {
    {"flutter", "Flutter", "flutter",
     "Applications mobiles multiplateformes avec Flutter et Dart : état, performances sur "
     "petits téléphones, mode hors ligne.",
     "Cross-platform mobile apps with Flutter and Dart: state, performance on low-end phones, "
     "offline mode."},
    {"php", "PHP", "php",
     "Le langage qui fait tourner une grande partie du web du continent : versions, "
     "hébergement mutualisé, sécurité.",
     "The language behind much of the continent's web: versions, shared hosting, security."},
    {"laravel", "Laravel", "laravel",
     "Le framework PHP le plus utilisé ici : files d’attente, API, paiements et déploiement.",
     "The most used PHP framework here: queues, APIs, payments and deployment."},
    {"python", "Python", "python",
     "Python pour le web, la data et l’automatisation : Django, FastAPI, pandas.",
     "Python for the web, data and automation: Django, FastAPI, pandas."},
    {"javascript", "JavaScript", "javascript",
     "JavaScript et TypeScript côté navigateur : performances sur réseau lent, outils, "
     "bonnes pratiques.",
     "JavaScript and TypeScript in the browser: performance on slow networks, tooling, good "
     "practice."},
    {"react", "React", "react", "React et Next.js : rendu serveur, état, pages légères pour la 3G.",
     "React and Next.js: server rendering, state, light pages for 3G."},
    {"node", "Node.js", "node", "Node.js côté serveur : Express, NestJS, temps réel et webhooks.",
     "Server-side Node.js: Express, NestJS, realtime and webhooks."},
    {"sql", "SQL & bases de données", "sql",
     "PostgreSQL, MySQL, SQLite : modèles, index, migrations et sauvegardes.",
     "PostgreSQL, MySQL, SQLite: models, indexes, migrations and backups."},
    {"mobile-money", "Mobile Money", "mobile-money",
     "Orange Money, Wave, M-Pesa, MTN MoMo : intégrations, webhooks, rapprochement des "
     "paiements.",
     "Orange Money, Wave, M-Pesa, MTN MoMo: integrations, webhooks, payment reconciliation."},
    {"devops", "DevOps & cloud", "devops",
     "Déployer et héberger sans se ruiner : Docker, CI, VPS, coupures de courant et de réseau.",
     "Deploying and hosting without going broke: Docker, CI, VPS, power and network cuts."},
    {"data", "Data & IA", "data",
     "Données, apprentissage automatique et IA appliquée aux réalités locales.",
     "Data, machine learning and AI applied to local realities."},
    {"career", "Carrière", "career",
     "Premier emploi, freelance, entretiens, salaires et travail à distance.",
     "First job, freelancing, interviews, pay and remote work."},
};

// Lower bound for the weekly figures: seven days before Clock::now, in Clock's ISO text, compared
// directly with created_at. It is recomputed at each call, so two queries in one request may use
// bounds a moment apart.
QString weekAgo()
{
    return Clock::iso(Clock::now().addDays(-7));
}

// The members of a technology space: those with the tag in their stack, and those who asked
// or answered a question carrying it. Takes the tag three times.
const char kTechMembersSql[] =
    "SELECT p.id FROM profiles p WHERE EXISTS (SELECT 1 FROM json_each(p.stack) j "
    "WHERE j.value = ?) "
    "UNION SELECT q.author_id FROM questions q WHERE EXISTS (SELECT 1 FROM json_each(q.tags) j "
    "WHERE j.value = ?) "
    "UNION SELECT a.author_id FROM answers a JOIN questions q ON q.id = a.question_id "
    "WHERE EXISTS (SELECT 1 FROM json_each(q.tags) j WHERE j.value = ?)";

// Turns a spaces row into the client shape. Any position column is removed, since it only serves
// ordering. country carries the space's name for a country space, which is the French name
// ensureSpaces stored, and null for a tech space.
QJsonObject spaceRecord(const QJsonObject &row)
{
    QJsonObject s = row;
    s.remove(QStringLiteral("position"));
    if (s.value(QStringLiteral("kind")).toString() == QLatin1String("country"))
        s.insert(QStringLiteral("country"), s.value(QStringLiteral("name")));
    else
        s.insert(QStringLiteral("country"), QJsonValue::Null);
    return s;
}

} // namespace

// Upserts every country space, then every tech space, keyed on slug, inside one transaction; a
// second run rewrites names, descriptions and order without adding rows. Positions continue from
// the countries: with N countries, Flutter gets N and Career gets N + 11. Rows whose slug is in
// neither list are left in place.
void ApiService::ensureSpaces(Database &db)
{
    db.transaction([&] {
        const QString sql = QStringLiteral(
            "INSERT INTO spaces (slug, kind, name, code, tag, desc_fr, desc_en, position) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (slug) DO UPDATE SET kind = "
            "excluded.kind, "
            "name = excluded.name, code = excluded.code, tag = excluded.tag, "
            "desc_fr = excluded.desc_fr, desc_en = excluded.desc_en, position = excluded.position");
        int position = 0;
        for (const Country &c : Countries::all()) {
            // Country spaces carry their code and no tag, and their descriptions embed the
            // country's French or English name.
            db.exec(sql, {c.slug, QStringLiteral("country"), c.nameFr, c.code, QVariant(),
                          QStringLiteral("Questions, opportunités et mentors de la communauté "
                                         "tech — %1.")
                              .arg(c.nameFr),
                          QStringLiteral("Questions, opportunities and mentors of the tech "
                                         "community — %1.")
                              .arg(c.nameEn),
                          position++});
        }
        for (const TechSpace &t : kTechSpaces) {
            // Tech spaces carry a tag and no code; the member, question and listing counts are
            // keyed on that tag.
            db.exec(sql, {QString::fromUtf8(t.slug), QStringLiteral("tech"),
                          QString::fromUtf8(t.name), QVariant(), QString::fromUtf8(t.tag),
                          QString::fromUtf8(t.descFr), QString::fromUtf8(t.descEn), position++});
        }
    });
}

// Country counts come from two grouped queries read once into hashes, while each tech space runs
// two COUNT queries of its own. A country with no profiles, or with no question this week, is
// absent from a hash and gets 0 from QHash::value.
ApiService::Result ApiService::listSpaces(const ApiCall &)
{
    QHash<QString, qint64> members;
    // Profiles without a country are left out, so they count toward no country space.
    for (const QJsonObject &r : m_db.rows(QStringLiteral(
             "SELECT country_code, COUNT(*) AS n FROM profiles WHERE country_code IS NOT NULL "
             "GROUP BY country_code")))
        members.insert(r.value(QStringLiteral("country_code")).toString(),
                       r.value(QStringLiteral("n")).toInteger());
    QHash<QString, qint64> weekly;
    for (const QJsonObject &r : m_db.rows(
             QStringLiteral("SELECT p.country_code, COUNT(*) AS n FROM questions q JOIN profiles p "
                            "ON p.id = q.author_id WHERE q.created_at >= ? AND p.country_code IS "
                            "NOT NULL GROUP BY p.country_code"),
             {weekAgo()}))
        weekly.insert(r.value(QStringLiteral("country_code")).toString(),
                      r.value(QStringLiteral("n")).toInteger());
    QJsonArray out;
    // Rows come in the position order set by ensureSpaces: countries first, then tech spaces in
    // catalogue order.
    for (const QJsonObject &row :
         m_db.rows(QStringLiteral("SELECT slug, kind, name, code, tag, desc_fr, desc_en FROM "
                                  "spaces ORDER BY position"))) {
        QJsonObject s = spaceRecord(row);
        if (s.value(QStringLiteral("kind")).toString() == QLatin1String("country")) {
            const QString code = s.value(QStringLiteral("code")).toString();
            // Country spaces are matched to profiles by their code, not by their slug.
            s.insert(QStringLiteral("members"), members.value(code));
            s.insert(QStringLiteral("weekly"), weekly.value(code));
        } else {
            const QString tag = s.value(QStringLiteral("tag")).toString();
            // Wrapping the UNION in COUNT keeps its duplicate removal, so a member who has the tag
            // in their stack and also answered a tagged question counts once.
            s.insert(QStringLiteral("members"),
                     m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM (%1)")
                                     .arg(QLatin1String(kTechMembersSql)),
                                 {tag, tag, tag})
                         .toLongLong());
            // A question counts once even if its tags list the tag twice, because EXISTS only
            // tests presence.
            s.insert(QStringLiteral("weekly"),
                     m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM questions q WHERE "
                                                "q.created_at >= ? AND EXISTS (SELECT 1 FROM "
                                                "json_each(q.tags) j WHERE j.value = ?)"),
                                 {weekAgo(), tag})
                         .toLongLong());
        }
        out.append(s);
    }
    return {200, out};
}

// Builds, for one slug, the same members and weekly figures as listSpaces, plus listings_count and
// the ten members of the space with the highest rep. The member set is kept as a subquery with its
// own binds and reused for both the count and the top list.
ApiService::Result ApiService::getSpace(const ApiCall &call)
{
    // The slug is the second path segment; the route pattern for this handler always has two
    // segments.
    const auto row = m_db.row(QStringLiteral("SELECT slug, kind, name, code, tag, desc_fr, desc_en "
                                             "FROM spaces WHERE slug = ?"),
                              {call.path.value(1)});
    if (!row)
        call.notFound();
    QJsonObject s = spaceRecord(*row);
    const bool country = s.value(QStringLiteral("kind")).toString() == QLatin1String("country");
    const QString code = s.value(QStringLiteral("code")).toString();
    const QString tag = s.value(QStringLiteral("tag")).toString();
    // The space's members as a subquery with its bound values.
    const QString membersSql =
        country ? QStringLiteral("SELECT id FROM profiles WHERE country_code = ?")
                : QString::fromLatin1(kTechMembersSql);
    const QVariantList memberBinds = country ? QVariantList{code} : QVariantList{tag, tag, tag};
    s.insert(QStringLiteral("members"),
             m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(membersSql), memberBinds)
                 .toLongLong());
    // The country weekly figure counts questions by members whose profile names that country; the
    // tech weekly figure counts tagged questions whatever their author's country.
    s.insert(QStringLiteral("weekly"),
             country
                 ? m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM questions q JOIN profiles p "
                                              "ON p.id = q.author_id WHERE q.created_at >= ? "
                                              "AND p.country_code = ?"),
                               {weekAgo(), code})
                       .toLongLong()
                 : m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM questions q WHERE "
                                              "q.created_at >= ? AND EXISTS (SELECT 1 FROM "
                                              "json_each(q.tags) j WHERE j.value = ?)"),
                               {weekAgo(), tag})
                       .toLongLong());
    // Country listings are matched on their own country_code, tech listings on their tags.
    s.insert(QStringLiteral("listings_count"),
             country ? m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM listings WHERE "
                                                  "country_code = ?"),
                                   {code})
                           .toLongLong()
                     : m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM listings l WHERE EXISTS "
                                                  "(SELECT 1 FROM json_each(l.tags) j WHERE "
                                                  "j.value = ?)"),
                                   {tag})
                           .toLongLong());
    // Bind order follows the SQL text: the member subquery's values first, then the viewer for
    // notBlockedSql. That gives {code, viewer} for a country and {tag, tag, tag, viewer} for a
    // tech space.
    QVariantList binds = memberBinds;
    binds.append(call.viewer());
    QJsonArray top;
    // Only members with positive rep appear, ties in rep are ordered by username, and members the
    // viewer blocked are removed before the limit of ten applies.
    for (const QJsonObject &r :
         m_db.rows(QStringLiteral("SELECT p.username, p.avatar_url, r.rep FROM member_rep r JOIN "
                                  "profiles p ON p.id = r.user_id WHERE r.rep > 0 AND p.id IN (%1) "
                                  "AND %2 ORDER BY r.rep DESC, p.username LIMIT 10")
                       .arg(membersSql, notBlockedSql(QStringLiteral("p.id"))),
                   binds))
        top.append(r);
    s.insert(QStringLiteral("top_contributors"), top);
    return {200, s};
}

ApiService::Result ApiService::contributors(const ApiCall &call)
{
    // Ranks members across the whole platform, paged by Page::from. Ordering by rep and then
    // username keeps pages stable when reps tie, and members the viewer blocked are skipped.
    const Page page = Page::from(call, 5, 50);
    QJsonArray out;
    for (const QJsonObject &r : m_db.rows(
             QStringLiteral("SELECT p.username, p.avatar_url, p.country, r.rep FROM member_rep r "
                            "JOIN profiles p ON p.id = r.user_id WHERE r.rep > 0 AND %1 "
                            "ORDER BY r.rep DESC, p.username LIMIT ? OFFSET ?")
                 .arg(notBlockedSql(QStringLiteral("p.id"))),
             {call.viewer(), page.limit, page.offset}))
        out.append(r);
    return {200, out};
}

ApiService::Result ApiService::stats(const ApiCall &)
{
    // The query has only scalar subqueries and no FROM, so it always yields exactly one row, and
    // the dereference holds. COUNT DISTINCT skips NULL, so countries counts only profiles with a
    // country code; solved counts questions that have an accepted answer.
    return {200, *m_db.row(QStringLiteral(
                     "SELECT (SELECT COUNT(*) FROM profiles) AS members, "
                     "(SELECT COUNT(DISTINCT country_code) FROM profiles) AS countries, "
                     "(SELECT COUNT(*) FROM questions WHERE accepted_answer_id IS NOT NULL) "
                     "AS solved, (SELECT COUNT(*) FROM projects) AS projects"))};
}
