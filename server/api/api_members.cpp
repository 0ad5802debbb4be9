// Members: notifications, own and public profiles, blocks, reports, export and deletion.

#include "api/api_service.h"

#include "core/clock.h"
#include "core/countries.h"
#include "core/database.h"
#include "core/log.h"
#include "core/schema.h"
#include "core/text_rules.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The column list shared by myProfile and exportAccount, so the member's own view and the export
// carry the same fields, including bio and cv whatever the bio_public and cv_public flags say.
const char kOwnProfileColumns[] =
    "id, username, full_name, avatar_url, country, headline, bio, bio_public, stack, languages, "
    "github_url, website_url, years_exp, open_to, cv, cv_public, verified_until, created_at, "
    "updated_at";

// One CV entry, checked and reduced to the keys the program writes.
QJsonObject cvEntry(const ApiCall &call, const QJsonValue &value)
{
    // A month is four digits, a dash and 01 to 12: "2023-07" matches, while "2023-13" and "2023-7"
    // do not. Being static, the pattern is built once and reused by every entry of every request.
    static const QRegularExpression month(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    // The accepted entry types; an empty or absent type is stored as "experience" further down.
    static const QStringList types = {QStringLiteral("experience"), QStringLiteral("education"),
                                      QStringLiteral("project"), QStringLiteral("certification")};
    // Anything in the cv array that is not a JSON object is rejected before Fields reads keys from
    // it.
    if (!value.isObject())
        call.invalid(QStringLiteral("Parcours : chaque entrée doit être un objet."),
                     QStringLiteral("Background: each entry must be an object."));
    const Fields f(call, value.toObject());
    // Only the keys inserted below reach the stored entry, so any other key the client puts in an
    // entry is dropped.
    QJsonObject e;
    e.insert(QStringLiteral("id"),
             f.text(QStringLiteral("id"), 0, 64, false, QStringLiteral("Parcours (id)"),
                    QStringLiteral("Background (id)")));
    const QString type =
        f.text(QStringLiteral("type"), 0, 20, false, QStringLiteral("Parcours (type)"),
               QStringLiteral("Background (type)"));
    // An empty type is allowed and defaulted; a non-empty one must match the list exactly, so
    // "Experience" with a capital letter is rejected.
    if (!type.isEmpty() && !types.contains(type))
        call.invalid(QStringLiteral("Parcours : type inconnu."),
                     QStringLiteral("Background: unknown type."));
    e.insert(QStringLiteral("type"), type.isEmpty() ? QStringLiteral("experience") : type);
    e.insert(QStringLiteral("title"),
             f.text(QStringLiteral("title"), 1, 100, true, QStringLiteral("Parcours (titre)"),
                    QStringLiteral("Background (title)")));
    e.insert(QStringLiteral("org"),
             f.text(QStringLiteral("org"), 0, 100, false, QStringLiteral("Parcours (organisation)"),
                    QStringLiteral("Background (organisation)")));
    // start and end share one check. Seven characters is exactly the length of the YYYY-MM form.
    for (const char *key : {"start", "end"}) {
        const QString m = f.text(QLatin1String(key), 0, 7, false, QStringLiteral("Parcours (mois)"),
                                 QStringLiteral("Background (month)"));
        if (!m.isEmpty() && !month.match(m).hasMatch())
            call.invalid(QStringLiteral("Parcours : mois attendu au format AAAA-MM."),
                         QStringLiteral("Background: a month in the YYYY-MM form is expected."));
        // An empty month is stored as JSON null, not as an empty string, so an entry with no end
        // reads "end": null.
        e.insert(QLatin1String(key), m.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m));
    }
    // A missing current flag is stored as false.
    e.insert(QStringLiteral("current"), f.boolean(QStringLiteral("current"), false));
    e.insert(QStringLiteral("description"), f.text(QStringLiteral("description"), 0, 300, false,
                                                   QStringLiteral("Parcours (description)"),
                                                   QStringLiteral("Background (description)")));
    // The link goes through the same Fields::url check as the profile links in saveProfile.
    e.insert(QStringLiteral("url"), f.url(QStringLiteral("url"), QStringLiteral("Parcours (lien)"),
                                          QStringLiteral("Background (link)")));
    return e;
}

} // namespace

// Returns the caller's notifications, newest first. The actor and the question are nested JSON
// objects, or null when the LEFT JOIN finds no matching row.
ApiService::Result ApiService::notifications(const ApiCall &call)
{
    const QString &me = call.uid();
    // Paging comes from Page::from; its limit and offset fill the last two placeholders.
    const Page page = Page::from(call, 100, 200);
    QJsonArray out;
    // me is bound twice: once for n.user_id, then for the single placeholder inside the
    // notBlockedSql fragment that follows it, which drops notifications from blocked actors. n.id
    // DESC breaks ties between equal timestamps so that pages do not overlap.
    for (const QJsonObject &r : m_db.rows(
             QStringLiteral("SELECT n.id, n.type, n.read_at, n.created_at, n.question_id, "
                            "n.answer_id, n.comment_id, "
                            "CASE WHEN ap.id IS NULL THEN NULL ELSE json_object('username', "
                            "ap.username, 'avatar_url', ap.avatar_url) END AS actor, "
                            "CASE WHEN q.id IS NULL THEN NULL ELSE json_object('title', q.title) "
                            "END AS question FROM notifications n "
                            "LEFT JOIN profiles ap ON ap.id = n.actor_id "
                            "LEFT JOIN questions q ON q.id = n.question_id "
                            "WHERE n.user_id = ? AND %1 ORDER BY n.created_at DESC, n.id DESC "
                            "LIMIT ? OFFSET ?")
                 .arg(notBlockedSql(QStringLiteral("n.actor_id"))),
             {me, me, page.limit, page.offset}))
        out.append(r);
    return {200, out};
}

ApiService::Result ApiService::markNotificationsRead(const ApiCall &call)
{
    const QString &me = call.uid();
    // Every unread notification gets the same timestamp. Rows that are already read keep their
    // first read_at because of the IS NULL filter.
    m_db.exec(QStringLiteral("UPDATE notifications SET read_at = ? WHERE user_id = ? AND "
                             "read_at IS NULL"),
              {Clock::nowIso(), me});
    // 204 carries no body.
    return {204, std::nullopt};
}

ApiService::Result ApiService::myProfile(const ApiCall &call)
{
    const QString &me = call.uid();
    // Unlike publicProfile, this returns bio and cv even when the member hides them from others.
    const auto row = m_db.row(QStringLiteral("SELECT %1 FROM profiles WHERE id = ?")
                                  .arg(QLatin1String(kOwnProfileColumns)),
                              {me});
    // A signed-in user without a profile row is answered as not found.
    if (!row)
        call.notFound();
    return {200, *row};
}

ApiService::Result ApiService::saveProfile(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    // Only the keys the body carries change: the photo is saved alone, the form all at once.
    QStringList sets;
    // sets and binds grow together, one "column = ?" per value, so the placeholders and values
    // stay in the same order; the member id is appended last for the WHERE clause.
    QVariantList binds;
    // Column names come only from literals in this function, never from the body, which is why
    // they can be spliced into the SQL text.
    const auto set = [&](const char *column, const QVariant &value) {
        sets.append(QStringLiteral("%1 = ?").arg(QLatin1String(column)));
        binds.append(value);
    };
    // JSON null becomes SQL NULL, and anything else becomes its string. Sending null therefore
    // clears an optional column.
    const auto textOrNull = [](const QJsonValue &v) {
        return v.isNull() ? QVariant() : QVariant(v.toString());
    };
    // A username is checked twice: first its form, then a case-insensitive search for another
    // profile that holds it. The caller's own row is excluded, so keeping one's name or changing
    // only its case passes, while "Alice" is refused if another member is "alice".
    if (f.has(QStringLiteral("username"))) {
        const QString username = f.text(QStringLiteral("username"), 3, 30, true,
                                        QStringLiteral("Pseudo"), QStringLiteral("Username"));
        if (!TextRules::usernameOk(username))
            call.invalid(
                QStringLiteral("Pseudo : 3 caractères minimum (lettres, chiffres, _ . -)."),
                QStringLiteral("Username: 3 characters minimum (letters, digits, _ . -)."));
        // A clash gives 409 with the code "doublon". The catch below maps a constraint error from
        // the UPDATE to the same answer.
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE username = ? "
                                       "COLLATE NOCASE AND id <> ?"),
                        {username, me})
                .toInt() > 0)
            throw ApiError(409, QStringLiteral("doublon"),
                           call.tr(QStringLiteral("Ce pseudo est déjà pris."),
                                   QStringLiteral("This username is already taken.")));
        set("username", username);
    }
    if (f.has(QStringLiteral("full_name")))
        set("full_name",
            textOrNull(f.optionalText(QStringLiteral("full_name"), 80,
                                      QStringLiteral("Nom complet"), QStringLiteral("Full name"))));
    if (f.has(QStringLiteral("headline")))
        set("headline",
            textOrNull(f.optionalText(QStringLiteral("headline"), 80, QStringLiteral("Titre court"),
                                      QStringLiteral("Headline"))));
    if (f.has(QStringLiteral("bio")))
        set("bio", textOrNull(f.optionalText(QStringLiteral("bio"), 1000, QStringLiteral("Bio"),
                                             QStringLiteral("Bio"))));
    // An empty country clears both the name and the code. Otherwise Countries::find must resolve
    // the text, and the stored name is the entry's nameFr together with its code, not the text as
    // sent.
    if (f.has(QStringLiteral("country"))) {
        const QString wanted = f.text(QStringLiteral("country"), 0, 80, false,
                                      QStringLiteral("Pays"), QStringLiteral("Country"));
        if (wanted.isEmpty()) {
            set("country", QVariant());
            set("country_code", QVariant());
        } else {
            const auto c = Countries::find(wanted);
            if (!c)
                call.invalid(
                    QStringLiteral("Choisis ton pays dans la liste des 54 pays d’Afrique."),
                    QStringLiteral("Pick your country from the list of 54 African "
                                   "countries."));
            set("country", c->nameFr);
            set("country_code", c->code);
        }
    }
    // Tag and text lists are stored as JSON text through Database::jsonText.
    if (f.has(QStringLiteral("stack")))
        set("stack",
            Database::jsonText(f.tags(QStringLiteral("stack"), 8, QStringLiteral("Stack technique"),
                                      QStringLiteral("Tech stack"))));
    if (f.has(QStringLiteral("languages")))
        set("languages", Database::jsonText(f.texts(QStringLiteral("languages"), 12, 40,
                                                    QStringLiteral("Langues parlées"),
                                                    QStringLiteral("Spoken languages"))));
    if (f.has(QStringLiteral("github_url")))
        set("github_url",
            textOrNull(f.url(QStringLiteral("github_url"), QStringLiteral("Lien GitHub"),
                             QStringLiteral("GitHub link"))));
    if (f.has(QStringLiteral("website_url")))
        set("website_url",
            textOrNull(f.url(QStringLiteral("website_url"), QStringLiteral("Site ou portfolio"),
                             QStringLiteral("Website or portfolio"))));
    if (f.has(QStringLiteral("avatar_url")))
        set("avatar_url",
            textOrNull(f.url(QStringLiteral("avatar_url"), QStringLiteral("Photo de profil"),
                             QStringLiteral("Profile photo"))));
    // f.integer yields an optional; an empty value stores SQL NULL, so years of experience can be
    // cleared.
    if (f.has(QStringLiteral("years_exp"))) {
        const auto years =
            f.integer(QStringLiteral("years_exp"), 0, 60, false,
                      QStringLiteral("Années d’expérience"), QStringLiteral("Years of experience"));
        set("years_exp", years ? QVariant(*years) : QVariant());
    }
    // Every item must be mentor, collab or work before the array is stored; one bad item rejects
    // the whole list.
    if (f.has(QStringLiteral("open_to"))) {
        const QJsonArray openTo =
            f.texts(QStringLiteral("open_to"), 3, 10, QStringLiteral("Disponibilités"),
                    QStringLiteral("Availability"));
        for (const QJsonValue &v : openTo) {
            if (v.toString() != QLatin1String("mentor") &&
                v.toString() != QLatin1String("collab") && v.toString() != QLatin1String("work"))
                call.invalid(QStringLiteral("Disponibilités : mentor, collab ou work."),
                             QStringLiteral("Availability: mentor, collab or work."));
        }
        set("open_to", Database::jsonText(openTo));
    }
    // The visibility flags are stored as 1 or 0. The true passed to f.boolean is the value used
    // when the key holds no boolean.
    if (f.has(QStringLiteral("bio_public")))
        set("bio_public", f.boolean(QStringLiteral("bio_public"), true) ? 1 : 0);
    if (f.has(QStringLiteral("cv_public")))
        set("cv_public", f.boolean(QStringLiteral("cv_public"), true) ? 1 : 0);
    // cv may be null or an array. toArray gives an empty array for null, so sending null removes
    // every entry.
    if (f.has(QStringLiteral("cv"))) {
        const QJsonValue cv = f.object().value(QStringLiteral("cv"));
        if (!cv.isNull() && !cv.isArray())
            call.invalid(QStringLiteral("Parcours : une liste est attendue."),
                         QStringLiteral("Background: a list is expected."));
        const QJsonArray entries = cv.toArray();
        // The entry count is checked before any entry is validated, so a list of 21 entries fails
        // on its size alone.
        if (entries.size() > 20)
            call.invalid(QStringLiteral("Parcours : 20 entrées au maximum."),
                         QStringLiteral("Background: 20 entries at most."));
        // Each entry is rebuilt by cvEntry, and the rebuilt list replaces the stored one as a
        // whole.
        QJsonArray clean;
        for (const QJsonValue &e : entries)
            clean.append(cvEntry(call, e));
        set("cv", Database::jsonText(clean));
    }
    // When the body holds none of the keys above, no UPDATE runs, updated_at is left unchanged,
    // and the current profile is returned as it is.
    if (!sets.isEmpty()) {
        set("updated_at", Clock::nowIso());
        binds.append(me);
        // The earlier count and this UPDATE are separate statements, so another member can claim
        // the name in between. A constraint error raised here is turned into the same 409, and any
        // other database error is rethrown as it is.
        try {
            m_db.exec(QStringLiteral("UPDATE profiles SET %1 WHERE id = ?")
                          .arg(sets.join(QStringLiteral(", "))),
                      binds);
        } catch (const DbError &e) {
            if (!e.constraint())
                throw;
            throw ApiError(409, QStringLiteral("doublon"),
                           call.tr(QStringLiteral("Ce pseudo est déjà pris."),
                                   QStringLiteral("This username is already taken.")));
        }
    }
    // The response is the row read back through myProfile, so the client sees the stored values,
    // such as a normalised country.
    return myProfile(call);
}

ApiService::Result ApiService::publicProfile(const ApiCall &call)
{
    // The username is path segment 1 and is matched case-insensitively. The SQL already sets bio
    // and cv to NULL when the member marks them private, and rep falls back to 0 when member_rep
    // has no row.
    const QString username = call.path.value(1);
    const auto row = m_db.row(
        QStringLiteral("SELECT p.id, p.username, p.full_name, p.avatar_url, p.country, p.headline, "
                       "CASE WHEN p.bio_public THEN p.bio ELSE NULL END AS bio, p.stack, "
                       "p.languages, p.github_url, p.website_url, p.years_exp, p.open_to, "
                       "p.verified_until, CASE WHEN p.cv_public THEN p.cv ELSE NULL END AS cv, "
                       "p.created_at, COALESCE(r.rep, 0) AS rep FROM profiles p "
                       "LEFT JOIN member_rep r ON r.user_id = p.id "
                       "WHERE p.username = ? COLLATE NOCASE"),
        {username});
    if (!row)
        call.notFound();
    QJsonObject profile = *row;
    // rep is moved out of the profile object into the top level of the response.
    const QJsonValue rep = profile.take(QStringLiteral("rep"));
    // What the member keeps private is left out, not sent empty.
    for (const char *key : {"bio", "cv"}) {
        // A public bio or cv that is NULL in the table is dropped as well, the same as a private
        // one.
        if (profile.value(QLatin1String(key)).isNull())
            profile.remove(QLatin1String(key));
    }
    // The profile's id, not the username from the path, keys the question and project lookups
    // below.
    const QString id = profile.value(QStringLiteral("id")).toString();
    QJsonArray questions;
    // At most the 20 newest questions are returned. The id fills q.author_id, and call.viewer()
    // fills the notBlockedSql placeholder, so a viewer who blocked this member still gets the
    // profile but no questions.
    for (const QJsonObject &q : m_db.rows(
             QStringLiteral("SELECT q.id, q.title, q.body, q.tags, q.author_id, "
                            "q.accepted_answer_id, q.created_at, q.updated_at, "
                            "(SELECT COUNT(*) FROM answers a WHERE a.question_id = q.id) AS "
                            "answers_count, %1 AS profiles FROM questions q JOIN profiles p ON "
                            "p.id = q.author_id WHERE q.author_id = ? AND %2 "
                            "ORDER BY q.created_at DESC, q.id DESC LIMIT 20")
                 .arg(profileCardSql(QStringLiteral("p"),
                                     {QStringLiteral("username"), QStringLiteral("avatar_url"),
                                      QStringLiteral("verified_until"), QStringLiteral("country")}),
                      notBlockedSql(QStringLiteral("q.author_id"))),
             {id, call.viewer()}))
        questions.append(q);
    QJsonArray projects;
    // The 50 newest projects, filtered the same way as the questions.
    for (const QJsonObject &p :
         m_db.rows(QStringLiteral(
                       "SELECT pr.id, pr.title, pr.description, pr.tags, pr.url, pr.cover_url, "
                       "pr.created_at FROM projects pr WHERE pr.author_id = ? AND %1 "
                       "ORDER BY pr.created_at DESC, pr.id DESC LIMIT 50")
                       .arg(notBlockedSql(QStringLiteral("pr.author_id"))),
                   {id, call.viewer()}))
        projects.append(p);
    return {200, QJsonObject{{QStringLiteral("profile"), profile},
                             {QStringLiteral("questions"), questions},
                             {QStringLiteral("projects"), projects},
                             {QStringLiteral("rep"), rep}}};
}

ApiService::Result ApiService::blocks(const ApiCall &call)
{
    const QString &me = call.uid();
    QJsonArray out;
    // Lists the members the caller blocked, newest first. The LEFT JOIN keeps a block row even
    // when the blocked profile is gone; profileCardSql builds the card from the joined row.
    for (const QJsonObject &r : m_db.rows(
             QStringLiteral("SELECT b.blocked_id, b.created_at, %1 AS profile FROM user_blocks b "
                            "LEFT JOIN profiles p ON p.id = b.blocked_id WHERE b.blocker_id = ? "
                            "ORDER BY b.created_at DESC")
                 .arg(profileCardSql(QStringLiteral("p"),
                                     {QStringLiteral("username"), QStringLiteral("avatar_url")})),
             {me}))
        out.append(r);
    return {200, out};
}

ApiService::Result ApiService::block(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    // The target is a profile id sent in the body as user_id.
    const QString target = f.text(QStringLiteral("user_id"), 1, 64, true, QStringLiteral("Membre"),
                                  QStringLiteral("Member"));
    // Blocking oneself is refused before the existence check runs.
    if (target == me)
        call.invalid(QStringLiteral("Tu ne peux pas te bloquer toi-même."),
                     QStringLiteral("You cannot block yourself."));
    // An unknown id gives not found, so no block is recorded for a profile that does not exist.
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE id = ?"), {target})
            .toInt() == 0)
        call.notFound();
    // Blocking twice is the same as blocking once.
    m_db.exec(QStringLiteral("INSERT INTO user_blocks (blocker_id, blocked_id, created_at) "
                             "VALUES (?, ?, ?) ON CONFLICT DO NOTHING"),
              {me, target, Clock::nowIso()});
    // 201 is returned even when the block already existed and nothing was inserted.
    return {201, QJsonObject{{QStringLiteral("blocked_id"), target}}};
}

ApiService::Result ApiService::unblock(const ApiCall &call)
{
    const QString &me = call.uid();
    // No existence check: removing a block that never existed still answers 204. The blocked id is
    // path segment 1.
    m_db.exec(QStringLiteral("DELETE FROM user_blocks WHERE blocker_id = ? AND blocked_id = ?"),
              {me, call.path.value(1)});
    return {204, std::nullopt};
}

ApiService::Result ApiService::report(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    const QString type = f.text(QStringLiteral("target_type"), 1, 20, true,
                                QStringLiteral("Type de contenu"), QStringLiteral("Content type"));
    const QString reason = f.text(QStringLiteral("reason"), 1, 500, true, QStringLiteral("Motif"),
                                  QStringLiteral("Reason"));
    const QJsonValue rawTarget = f.object().value(QStringLiteral("target_id"));
    // target_id may be a JSON number or a string. A number becomes integer text, so 42 and 42.9
    // both give "42". A string is trimmed, and any other JSON type turns into an empty string and
    // is rejected just below.
    const QString target = rawTarget.isDouble() ? QString::number(qint64(rawTarget.toDouble()))
                                                : rawTarget.toString().trimmed();
    if (target.isEmpty() || target.size() > 64)
        call.invalid(QStringLiteral("target_id : identifiant invalide."),
                     QStringLiteral("target_id: invalid identifier."));
    // target_type maps to a fixed table name. Only these four names are ever spliced into the
    // existence query.
    QString table;
    if (type == QLatin1String("question"))
        table = QStringLiteral("questions");
    else if (type == QLatin1String("answer"))
        table = QStringLiteral("answers");
    else if (type == QLatin1String("comment"))
        table = QStringLiteral("comments");
    else if (type == QLatin1String("user"))
        table = QStringLiteral("profiles");
    else
        call.invalid(QStringLiteral("Type de contenu inconnu : question, answer, comment ou user."),
                     QStringLiteral("Unknown content type: question, answer, comment or user."));
    // CAST(id AS TEXT) lets the numeric ids of content tables and the text ids of profiles all be
    // compared with the same string target.
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CAST(id AS TEXT) = ?").arg(table),
                    {target})
            .toInt() == 0)
        call.notFound();
    // The row stores target_type as sent and the target id as text; the response returns the new
    // report id.
    const qint64 id = m_db.insert(
        QStringLiteral("INSERT INTO reports (reporter_id, target_type, target_id, reason, "
                       "created_at) VALUES (?, ?, ?, ?, ?)"),
        {me, type, target, reason, Clock::nowIso()});
    return {201, QJsonObject{{QStringLiteral("id"), id}}};
}

ApiService::Result ApiService::exportAccount(const ApiCall &call)
{
    const QString &me = call.uid();
    QJsonObject out;
    // The export is a single JSON object: a timestamp, the account row, the profile, and then one
    // array per exported table, keyed by table name.
    out.insert(QStringLiteral("exported_at"), Clock::nowIso());
    // The users row is dereferenced directly: a caller with a uid is expected to have an account
    // row.
    out.insert(QStringLiteral("account"),
               *m_db.row(QStringLiteral("SELECT id, email, user_metadata, email_confirmed_at, "
                                        "last_sign_in_at, created_at FROM users WHERE id = ?"),
                         {me}));
    // A missing profile exports as an empty object instead of failing.
    out.insert(QStringLiteral("profile"),
               m_db.row(QStringLiteral("SELECT %1 FROM profiles WHERE id = ?")
                            .arg(QLatin1String(kOwnProfileColumns)),
                        {me})
                   .value_or(QJsonObject()));
    for (const Schema::OwnedTable &t : Schema::ownedTables()) {
        // Only tables marked exported are included, and each is filtered on its first owner
        // column.
        if (!t.exported)
            continue;
        QJsonArray rows;
        // Names from the schema's own list; the member's id is a bound value.
        for (QJsonObject r : m_db.rows(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                                           .arg(t.table, t.ownerColumns.first()),
                                       {me})) {
            // The search column holds the folded copy used for matching (see questionSearch), not
            // text the member wrote, so it is left out of the export.
            r.remove(QStringLiteral("search"));
            rows.append(r);
        }
        out.insert(t.table, rows);
    }
    return {200, out};
}

ApiService::Result ApiService::deleteAccount(const ApiCall &call)
{
    const QString me = call.uid();
    // The member's rows go with them through the foreign keys (profile, content, votes,
    // ratings, blocks, reports, notifications, sessions); the change feed sees every row.
    m_db.exec(QStringLiteral("DELETE FROM idempotency_keys WHERE owner = ?"), {me});
    m_db.exec(QStringLiteral("DELETE FROM users WHERE id = ?"), {me});
    // The log line does not carry the deleted id.
    Log::line(QStringLiteral("api: an account was deleted"));
    return {204, std::nullopt};
}
