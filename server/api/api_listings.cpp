// Listings: opportunities and mentor offers, with a status computed from their dates.

#include "api/api_service.h"

#include "core/clock.h"
#include "core/countries.h"
#include "core/database.h"

#include <QJsonDocument>

namespace {

// The program's rule, in SQL: upcoming when the start is after today, ended when the end is
// before today, ongoing otherwise (no dates, or today between them). Dates are YYYY-MM-DD
// text, so text order is date order. Takes today twice as bound values.
const char kStatusSql[] =
    "CASE WHEN l.start_date IS NOT NULL AND l.start_date > ? THEN 'upcoming' "
    "WHEN l.end_date IS NOT NULL AND l.end_date < ? THEN 'ended' ELSE 'ongoing' END";

// The text ends right after the join with a trailing space, so callers append "WHERE …". The
// status expression holds the first two placeholders, so today must be bound twice before any
// WHERE value.
QString listingSelect()
{
    return QStringLiteral(
               "SELECT l.id, l.section, l.kind, l.title, l.meta, l.body, l.tags, l.country, "
               "l.link, l.start_date, l.end_date, l.author_id, l.created_at, l.updated_at, "
               "%1 AS status, %2 AS profiles FROM listings l "
               "LEFT JOIN profiles p ON p.id = l.author_id ")
        .arg(QLatin1String(kStatusSql),
             profileCardSql(QStringLiteral("p"),
                            {QStringLiteral("username"), QStringLiteral("avatar_url")}));
}

// This is today as YYYY-MM-DD, the same text form as the stored dates, so kStatusSql can compare
// them directly.
QString today()
{
    return Clock::today().toString(Qt::ISODate);
}

} // namespace

ApiService::Result ApiService::listListings(const ApiCall &call)
{
    // A missing section reads as empty text and is refused like any unknown value.
    const QString section = call.http.query(QStringLiteral("section"));
    if (section != QLatin1String("opportunity") && section != QLatin1String("mentor"))
        call.invalid(QStringLiteral("Section inconnue : opportunity ou mentor."),
                     QStringLiteral("Unknown section: opportunity or mentor."));
    // An empty status means no status filter.
    const QString status = call.http.query(QStringLiteral("status"));
    if (!status.isEmpty() && status != QLatin1String("ongoing") &&
        status != QLatin1String("upcoming") && status != QLatin1String("ended"))
        call.invalid(QStringLiteral("Statut inconnu : ongoing, upcoming ou ended."),
                     QStringLiteral("Unknown status: ongoing, upcoming or ended."));
    // The default page holds 30 rows, and the limit is clamped to 100.
    const Page page = Page::from(call, 30, 100);
    const QString day = today();
    // Values in the order of their placeholders: the status column first.
    QVariantList binds{day, day, section, call.viewer()};
    QStringList where{QStringLiteral("l.section = ?"),
                      notBlockedSql(QStringLiteral("l.author_id"))};
    // Filtering by status repeats the whole CASE expression in WHERE. That takes two more binds of
    // today, then the status being asked for.
    if (!status.isEmpty()) {
        where.append(QStringLiteral("(%1) = ?").arg(QLatin1String(kStatusSql)));
        binds << day << day << status;
    }
    const QString country = call.http.query(QStringLiteral("country")).trimmed();
    if (!country.isEmpty()) {
        // A listing open to everyone ("ALL") concerns every country.
        if (country == QLatin1String("ALL")) {
            where.append(QStringLiteral("l.country = 'ALL'"));
        } else if (const auto c = Countries::find(country)) {
            where.append(QStringLiteral("(l.country_code = ? OR l.country = 'ALL')"));
            binds.append(c->code);
        } else {
            where.append(QStringLiteral("l.country = ?"));
            binds.append(country);
        }
    }
    // Limit and offset are bound last, matching the trailing LIMIT ? OFFSET ?.
    binds << page.limit << page.offset;
    const QString sql = listingSelect() + QStringLiteral("WHERE ") +
                        where.join(QStringLiteral(" AND ")) +
                        QStringLiteral(" ORDER BY l.created_at DESC, l.id DESC LIMIT ? OFFSET ?");
    QJsonArray out;
    for (const QJsonObject &row : m_db.rows(sql, binds))
        out.append(row);
    return {200, out};
}

ApiService::Result ApiService::publishListing(const ApiCall &call)
{
    // uid() runs first, so a visitor gets 401 before the body is checked.
    const QString &me = call.uid();
    const Fields f(call, call.object());
    const QString section = f.text(QStringLiteral("section"), 1, 20, true,
                                   QStringLiteral("Section"), QStringLiteral("Section"));
    if (section != QLatin1String("opportunity") && section != QLatin1String("mentor"))
        call.invalid(QStringLiteral("Section inconnue : opportunity ou mentor."),
                     QStringLiteral("Unknown section: opportunity or mentor."));
    const QString kind = f.text(QStringLiteral("kind"), 2, 30, true, QStringLiteral("Catégorie"),
                                QStringLiteral("Category"));
    const QString title = f.text(QStringLiteral("title"), 3, 140, true, QStringLiteral("Titre"),
                                 QStringLiteral("Title"));
    const QString meta =
        f.text(QStringLiteral("meta"), 0, 200, false, QStringLiteral("Lieu / organisation"),
               QStringLiteral("Location / organisation"));
    const QString body = f.text(QStringLiteral("body"), 0, 5000, false,
                                QStringLiteral("Description"), QStringLiteral("Description"));
    const QJsonArray tags =
        f.tags(QStringLiteral("tags"), 6, QStringLiteral("Tags"), QStringLiteral("Tags"));
    const QJsonValue link =
        f.url(QStringLiteral("link"), QStringLiteral("Lien"), QStringLiteral("Link"));
    QJsonValue start = QJsonValue::Null;
    QJsonValue end = QJsonValue::Null;
    // Mentor offers are not dated; dates sent with one are ignored.
    if (section == QLatin1String("opportunity")) {
        start = f.date(QStringLiteral("start_date"), QStringLiteral("Date de début"),
                       QStringLiteral("Start date"));
        end = f.date(QStringLiteral("end_date"), QStringLiteral("Date de fin"),
                     QStringLiteral("End date"));
        // Plain text comparison is correct here because date() only lets through YYYY-MM-DD. With
        // a start of 2025-03-10, an end of 2025-03-09 is refused, while an equal end is accepted.
        if (start.isString() && end.isString() && end.toString() < start.toString())
            call.invalid(QStringLiteral("La date de fin doit être le même jour ou après la date "
                                        "de début."),
                         QStringLiteral("The end date must be the same day as, or after, the "
                                        "start date."));
    }
    // Both values stay invalid QVariants, stored as NULL, when no country is sent.
    QVariant country;
    QVariant code;
    const QString wanted = f.text(QStringLiteral("country"), 0, 80, false, QStringLiteral("Pays"),
                                  QStringLiteral("Country"));
    if (wanted == QLatin1String("ALL")) {
        // "ALL" is stored as the country name with a NULL code.
        country = wanted;
    } else if (!wanted.isEmpty()) {
        const auto c = Countries::find(wanted);
        if (!c)
            call.invalid(QStringLiteral("Pays inconnu : choisis l’un des 54 pays d’Afrique ou "
                                        "« Ouvert à tous »."),
                         QStringLiteral("Unknown country: pick one of the 54 African countries "
                                        "or “Open to everyone”."));
        // A known country is stored as its French name in country and its code in country_code.
        // That is the column listListings matches against.
        country = c->nameFr;
        code = c->code;
    }
    const QString now = Clock::nowIso();
    // Tags are stored as JSON text. JSON nulls become null QVariants, so the columns get NULL
    // rather than empty text.
    const qint64 id = m_db.insert(
        QStringLiteral("INSERT INTO listings (section, kind, title, meta, body, tags, country, "
                       "country_code, link, start_date, end_date, author_id, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {section, kind, title, meta, body, Database::jsonText(tags), country, code,
         link.isNull() ? QVariant() : QVariant(link.toString()),
         start.isNull() ? QVariant() : QVariant(start.toString()),
         end.isNull() ? QVariant() : QVariant(end.toString()), me, now, now});
    // The new row is read back through listingSelect, so the 201 body has the same shape as a list
    // item, including status and profiles.
    return {201,
            *m_db.row(listingSelect() + QStringLiteral("WHERE l.id = ?"), {today(), today(), id})};
}

ApiService::Result ApiService::deleteListing(const ApiCall &call)
{
    // Path segment 1 must be a positive id, or the call is a 404.
    const qint64 id = call.idAt(1);
    // The author check is made before the DELETE.
    requireAuthor(call, QStringLiteral("listings"), id);
    m_db.exec(QStringLiteral("DELETE FROM listings WHERE id = ?"), {id});
    // 204 goes back with no body.
    return {204, std::nullopt};
}
