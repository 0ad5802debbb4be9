// Projects and their star ratings.

#include "api/api_service.h"

#include "core/clock.h"
#include "core/database.h"

#include <QJsonDocument>

namespace {

QString projectSelect()
{
    // The base query ends with a space so callers can append "WHERE ...". project_ratings is a
    // JSON array holding one {"stars": n} object per rating, built by a subquery; an unrated
    // project gets an empty array. The LEFT JOIN keeps projects whose author profile is missing.
    return QStringLiteral(
               "SELECT pr.id, pr.title, pr.description, pr.url, pr.cover_url, pr.tags, "
               "pr.author_id, pr.created_at, pr.updated_at, %1 AS profiles, "
               "(SELECT json_group_array(json_object('stars', r.stars)) FROM project_ratings r "
               " WHERE r.project_id = pr.id) AS project_ratings "
               "FROM projects pr LEFT JOIN profiles p ON p.id = pr.author_id ")
        .arg(profileCardSql(
            QStringLiteral("p"),
            {QStringLiteral("username"), QStringLiteral("avatar_url"), QStringLiteral("country")}));
}

} // namespace

ApiService::Result ApiService::listProjects(const ApiCall &call)
{
    // notBlockedSql's placeholder comes before LIMIT and OFFSET, so the viewer is the first bind.
    const Page page = Page::from(call, 30, 100);
    QJsonArray out;
    for (const QJsonObject &row :
         m_db.rows(projectSelect() + QStringLiteral("WHERE ") +
                       notBlockedSql(QStringLiteral("pr.author_id")) +
                       QStringLiteral(" ORDER BY pr.created_at DESC, pr.id DESC LIMIT ? OFFSET ?"),
                   {call.viewer(), page.limit, page.offset}))
        out.append(row);
    return {200, out};
}

// Validates a project body for both addProject and editProject. Every field is read on every call,
// so an edit replaces the whole project: a field the client leaves out is not carried over from
// the stored row, unlike in editQuestion.
QJsonObject ApiService::projectBody(const ApiCall &call)
{
    const Fields f(call, call.object());
    QJsonObject p;
    p.insert(QStringLiteral("title"), f.text(QStringLiteral("title"), 3, 100, true,
                                             QStringLiteral("Titre"), QStringLiteral("Title")));
    p.insert(QStringLiteral("description"),
             f.text(QStringLiteral("description"), 0, 2000, false, QStringLiteral("Description"),
                    QStringLiteral("Description")));
    p.insert(QStringLiteral("url"),
             f.url(QStringLiteral("url"), QStringLiteral("Lien"), QStringLiteral("Link")));
    p.insert(QStringLiteral("cover_url"),
             f.url(QStringLiteral("cover_url"), QStringLiteral("Image de couverture"),
                   QStringLiteral("Cover image")));
    p.insert(QStringLiteral("tags"),
             f.tags(QStringLiteral("tags"), 5, QStringLiteral("Tags"), QStringLiteral("Tags")));
    return p;
}

namespace {

// The order of the values, title, description, url, cover_url, tags, must match the first five
// columns of both the INSERT in addProject and the UPDATE in editProject.
QVariantList projectValues(const QJsonObject &p)
{
    const auto orNull = [&](const char *key) {
        const QJsonValue v = p.value(QLatin1String(key));
        // A null link is stored as SQL NULL rather than as an empty string.
        return v.isNull() ? QVariant() : QVariant(v.toString());
    };
    return {p.value(QStringLiteral("title")).toString(),
            p.value(QStringLiteral("description")).toString(), orNull("url"), orNull("cover_url"),
            Database::jsonText(p.value(QStringLiteral("tags")))};
}

} // namespace

ApiService::Result ApiService::addProject(const ApiCall &call)
{
    const QString &me = call.uid();
    QVariantList values = projectValues(projectBody(call));
    const QString now = Clock::nowIso();
    // The author and the two timestamps fill the sixth to eighth columns of the INSERT, in that
    // order; created_at and updated_at start equal.
    values << me << now << now;
    const qint64 id = m_db.insert(
        QStringLiteral("INSERT INTO projects (title, description, url, cover_url, tags, author_id, "
                       "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        values);
    // The new row is read back through projectSelect, so the response has the same shape as
    // listProjects.
    return {201, *m_db.row(projectSelect() + QStringLiteral("WHERE pr.id = ?"), {id})};
}

ApiService::Result ApiService::editProject(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    // The author check runs before the body is validated, so a non-author gets the authorisation
    // error even when the body is also invalid.
    requireAuthor(call, QStringLiteral("projects"), id);
    QVariantList values = projectValues(projectBody(call));
    // updated_at and the id fill the last two placeholders of the UPDATE.
    values << Clock::nowIso() << id;
    m_db.exec(QStringLiteral("UPDATE projects SET title = ?, description = ?, url = ?, "
                             "cover_url = ?, tags = ?, updated_at = ? WHERE id = ?"),
              values);
    return {200, *m_db.row(projectSelect() + QStringLiteral("WHERE pr.id = ?"), {id})};
}

ApiService::Result ApiService::deleteProject(const ApiCall &call)
{
    const qint64 id = call.idAt(1);
    requireAuthor(call, QStringLiteral("projects"), id);
    m_db.exec(QStringLiteral("DELETE FROM projects WHERE id = ?"), {id});
    return {204, std::nullopt};
}

ApiService::Result ApiService::rateProject(const ApiCall &call)
{
    const QString &me = call.uid();
    const Fields f(call, call.object());
    // Both fields are required, and stars must lie between 1 and 5.
    const qint64 projectId = *f.id(QStringLiteral("project_id"), true);
    const qint64 stars = *f.integer(QStringLiteral("stars"), 1, 5, true, QStringLiteral("Note"),
                                    QStringLiteral("Rating"));
    // Rating one's own project is refused with 403 and the code "interdit".
    if (authorOf(call, QStringLiteral("projects"), projectId) == me)
        throw ApiError(403, QStringLiteral("interdit"),
                       call.tr(QStringLiteral("Tu ne peux pas noter ton propre projet."),
                               QStringLiteral("You cannot rate your own project.")));
    const QString now = Clock::nowIso();
    // One rating per member: rating again replaces the previous one.
    m_db.exec(
        QStringLiteral("INSERT INTO project_ratings (project_id, user_id, stars, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT (project_id, user_id) "
                       "DO UPDATE SET stars = excluded.stars, updated_at = excluded.updated_at"),
        {projectId, me, stars, now, now});
    // The response echoes the stored rating, not the project's new average.
    return {200, QJsonObject{{QStringLiteral("project_id"), projectId},
                             {QStringLiteral("stars"), stars}}};
}
