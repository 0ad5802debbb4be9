/*
 * Request-level checks for the REST handlers: each accessor returns the value it wants or throws
 * ApiError with an HTTP status, a code and a message that tr() picks from the caller's language.
 * Fields wraps one body object together with the ApiCall it came from. Its readers share text()
 * for trimming and length checks, and they send every failure through ApiCall::invalid, so all of
 * them give 400 "validation". Page::from reads limit and offset from the query string.
 * profileCardSql builds a SQL expression that embeds a joined profile row as a JSON object.
 */
#include "api/api_call.h"

#include "core/text_rules.h"

#include <QDate>
#include <QRegularExpression>

const QString &ApiCall::uid() const
{
    // A visitor is refused with 401 instead of getting an empty id. The reference returned points
    // into auth and lives as long as the call.
    if (!auth.isUser())
        throw ApiError(401, QStringLiteral("non_authentifie"),
                       tr(QStringLiteral("Connecte-toi pour continuer."),
                          QStringLiteral("Log in to continue.")));
    return auth.userId;
}

QJsonObject ApiCall::object() const
{
    if (!body.isObject())
        throw ApiError(400, QStringLiteral("validation"),
                       tr(QStringLiteral("Le corps de la requête doit être un objet JSON."),
                          QStringLiteral("The request body must be a JSON object.")));
    return body.toObject();
}

qint64 ApiCall::idAt(int index) const
{
    bool ok = false;
    // An index past the end gives empty text, which fails to parse. A missing segment is therefore
    // 404 like "abc", and so are 0 and negative ids.
    const qint64 id = path.value(index).toLongLong(&ok);
    if (!ok || id <= 0)
        notFound();
    return id;
}

void ApiCall::notFound() const
{
    throw ApiError(404, QStringLiteral("introuvable"),
                   tr(QStringLiteral("Élément introuvable."), QStringLiteral("Not found.")));
}

void ApiCall::forbidden() const
{
    throw ApiError(
        403, QStringLiteral("interdit"),
        tr(QStringLiteral("Action non autorisée."), QStringLiteral("Action not allowed.")));
}

void ApiCall::invalid(const QString &fr, const QString &en) const
{
    // Both sentences are passed in, and tr() keeps the one in the caller's language.
    throw ApiError(400, QStringLiteral("validation"), tr(fr, en));
}

// ---- Fields -----------------------------------------------------------------------------------

QString Fields::text(const QString &key, int min, int max, bool required, const QString &labelFr,
                     const QString &labelEn) const
{
    const QJsonValue v = m_o.value(key);
    // An absent key and an explicit JSON null are treated the same.
    if (v.isUndefined() || v.isNull()) {
        if (required)
            m_call.invalid(QStringLiteral("%1 : champ obligatoire.").arg(labelFr),
                           QStringLiteral("%1: this field is required.").arg(labelEn));
        return QStringLiteral(""); // empty, not null: stored as '' rather than NULL
    }
    if (!v.isString())
        m_call.invalid(QStringLiteral("%1 : un texte est attendu.").arg(labelFr),
                       QStringLiteral("%1: text expected.").arg(labelEn));
    // Trimming comes before the length check, so "  ab " counts as 2 characters.
    QString t = v.toString().trimmed();
    // A null QString is normalised to the empty literal, so callers get the same '' as in the
    // absent case.
    if (t.isNull())
        t = QStringLiteral("");
    // The length range only applies when the field is required or non-empty. With min 3, a
    // required "ab" is refused, while an optional "" or "   " passes as "".
    if ((required || !t.isEmpty()) && (t.size() < min || t.size() > max))
        m_call.invalid(
            QStringLiteral("%1 : entre %2 et %3 caractères.").arg(labelFr).arg(min).arg(max),
            QStringLiteral("%1: between %2 and %3 characters.").arg(labelEn).arg(min).arg(max));
    return t;
}

QJsonValue Fields::optionalText(const QString &key, int max, const QString &labelFr,
                                const QString &labelEn) const
{
    // A min of 0 and required false leave only the max check. An empty result then becomes JSON
    // null.
    const QString t = text(key, 0, max, false, labelFr, labelEn);
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

QJsonValue Fields::url(const QString &key, const QString &labelFr, const QString &labelEn) const
{
    const QString t = text(key, 0, 500, false, labelFr, labelEn);
    if (t.isEmpty())
        return QJsonValue::Null;
    // The field gets through only if it is empty or accepted by TextRules::isUrl; anything else is
    // refused with the http/https sentence.
    if (!TextRules::isUrl(t))
        m_call.invalid(
            QStringLiteral("%1 : le lien doit commencer par http:// ou https://.").arg(labelFr),
            QStringLiteral("%1: the link must start with http:// or https://.").arg(labelEn));
    return t;
}

QJsonArray Fields::tags(const QString &key, int max, const QString &labelFr,
                        const QString &labelEn) const
{
    // Each raw item is limited to 40 characters before it is normalised. texts() already drops
    // empty items and exact duplicates, but normTag can turn two different items into the same
    // tag, or into an empty one, so both are checked again.
    const QJsonArray raw = texts(key, max, 40, labelFr, labelEn);
    QJsonArray out;
    for (const QJsonValue &v : raw) {
        const QString tag = TextRules::normTag(v.toString());
        if (!tag.isEmpty() && !out.contains(tag))
            out.append(tag);
    }
    return out;
}

QJsonArray Fields::texts(const QString &key, int max, int maxLength, const QString &labelFr,
                         const QString &labelEn) const
{
    const QJsonValue v = m_o.value(key);
    // An absent or null list is an empty array and never an error.
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        m_call.invalid(QStringLiteral("%1 : une liste est attendue.").arg(labelFr),
                       QStringLiteral("%1: a list is expected.").arg(labelEn));
    const QJsonArray a = v.toArray();
    // The count is taken on the raw items before empties and duplicates are dropped, so
    // ["a","a","a"] with max 2 is refused.
    if (a.size() > max)
        m_call.invalid(QStringLiteral("%1 : %2 au maximum.").arg(labelFr).arg(max),
                       QStringLiteral("%1: %2 at most.").arg(labelEn).arg(max));
    QJsonArray out;
    for (const QJsonValue &item : a) {
        // Any non-string item refuses the whole list. The length is measured on the trimmed text.
        if (!item.isString() || item.toString().trimmed().size() > maxLength)
            m_call.invalid(QStringLiteral("%1 : chaque élément est un texte de %2 caractères "
                                          "au plus.")
                               .arg(labelFr)
                               .arg(maxLength),
                           QStringLiteral("%1: each item is a text of at most %2 characters.")
                               .arg(labelEn)
                               .arg(maxLength));
        const QString t = item.toString().trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out.append(t);
    }
    return out;
}

std::optional<qint64> Fields::integer(const QString &key, qint64 min, qint64 max, bool required,
                                      const QString &labelFr, const QString &labelEn) const
{
    const QJsonValue v = m_o.value(key);
    if (v.isUndefined() || v.isNull()) {
        if (required)
            m_call.invalid(QStringLiteral("%1 : champ obligatoire.").arg(labelFr),
                           QStringLiteral("%1: this field is required.").arg(labelEn));
        return std::nullopt;
    }
    // A fraction such as 2.5 fails the round-trip through qint64. Numeric text such as "5" fails
    // isDouble, so both get the same 400 as out-of-range values.
    const double d = v.toDouble(-1e300);
    if (!v.isDouble() || d != double(qint64(d)) || d < double(min) || d > double(max))
        m_call.invalid(QStringLiteral("%1 : un nombre entier de %2 à %3 est attendu.")
                           .arg(labelFr)
                           .arg(min)
                           .arg(max),
                       QStringLiteral("%1: a whole number from %2 to %3 is expected.")
                           .arg(labelEn)
                           .arg(min)
                           .arg(max));
    return qint64(d);
}

bool Fields::boolean(const QString &key, bool fallback) const
{
    const QJsonValue v = m_o.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isBool())
        m_call.invalid(QStringLiteral("%1 : vrai ou faux est attendu.").arg(key),
                       QStringLiteral("%1: true or false is expected.").arg(key));
    return v.toBool();
}

QJsonValue Fields::date(const QString &key, const QString &labelFr, const QString &labelEn) const
{
    // The regex demands the exact shape, and QDate then refuses days that don't exist, such as
    // 2025-02-30.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString t = text(key, 0, 10, false, labelFr, labelEn);
    if (t.isEmpty())
        return QJsonValue::Null;
    if (!shape.match(t).hasMatch() || !QDate::fromString(t, Qt::ISODate).isValid())
        m_call.invalid(
            QStringLiteral("%1 : date attendue au format AAAA-MM-JJ.").arg(labelFr),
            QStringLiteral("%1: a date in the YYYY-MM-DD form is expected.").arg(labelEn));
    return t;
}

std::optional<qint64> Fields::id(const QString &key, bool required) const
{
    const QJsonValue v = m_o.value(key);
    if (v.isUndefined() || v.isNull()) {
        if (required)
            m_call.invalid(QStringLiteral("%1 : champ obligatoire.").arg(key),
                           QStringLiteral("%1: this field is required.").arg(key));
        return std::nullopt;
    }
    bool ok = false;
    qint64 id = 0;
    // A number must be whole, and text must parse as a base-10 integer. Other JSON types leave ok
    // false, and ids of 0 or below are refused as well.
    if (v.isDouble()) {
        const double d = v.toDouble();
        ok = d == double(qint64(d));
        id = qint64(d);
    } else if (v.isString()) {
        id = v.toString().toLongLong(&ok);
    }
    if (!ok || id <= 0)
        m_call.invalid(QStringLiteral("%1 : identifiant invalide.").arg(key),
                       QStringLiteral("%1: invalid identifier.").arg(key));
    return id;
}

// ---- paging -----------------------------------------------------------------------------------

Page Page::from(const ApiCall &call, int defaultLimit, int maxLimit)
{
    Page p;
    p.limit = defaultLimit;
    // A query key that is absent leaves the default in place. Text that is not a number, or a
    // value below min, is a 400. A value above max is clamped silently, so limit=500 with maxLimit
    // 100 gives 100, while limit=0 is refused.
    const auto read = [&](const QString &key, int min, int max, int *out) {
        if (!call.http.hasQuery(key))
            return;
        bool ok = false;
        const int v = call.http.query(key).toInt(&ok);
        if (!ok || v < min)
            call.invalid(QStringLiteral("Paramètre %1 invalide.").arg(key),
                         QStringLiteral("Invalid %1 parameter.").arg(key));
        *out = std::min(v, max);
    };
    read(QStringLiteral("limit"), 1, maxLimit, &p.limit);
    // The offset is capped at 1000000.
    read(QStringLiteral("offset"), 0, 1000000, &p.offset);
    return p;
}

// For alias p and fields username and avatar_url this gives CASE WHEN p.id IS NULL THEN NULL ELSE
// json_object('username', p.username, 'avatar_url', p.avatar_url) END, so a left join with no
// profile row yields null.
QString profileCardSql(const QString &alias, const QStringList &fields)
{
    QStringList pairs;
    for (const QString &f : fields)
        pairs.append(QStringLiteral("'%1', %2.%1").arg(f, alias));
    return QStringLiteral("CASE WHEN %1.id IS NULL THEN NULL ELSE json_object(%2) END")
        .arg(alias, pairs.join(QStringLiteral(", ")));
}
