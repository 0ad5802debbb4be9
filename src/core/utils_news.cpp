#include "core/utils_news.h"

#include "core/l10n.h"

#include <QRegularExpression>

bool newsLinkOk(const QString &url)
{
    // Letters are spelled out in both cases rather than matched case-insensitively: Unicode
    // case folding would let look-alikes such as the Kelvin sign pass for an ASCII "k".
    static const QRegularExpression kLink(
        QStringLiteral("\\A[hH][tT][tT][pP][sS]://((?:[A-Za-z0-9-]+\\.)+[A-Za-z]{2,})"
                       "(?:/[^\\s<>\"']*)?\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (url.size() >= 501)
        return false;
    const QRegularExpressionMatch m = kLink.match(url);
    if (!m.hasMatch())
        return false;
    const QString host = m.captured(1).toLower();
    for (const std::string_view domain : kNewsLinkDomains) {
        const QString d = QString::fromLatin1(domain.data(), qsizetype(domain.size()));
        if (host == d || host.endsWith(QLatin1Char('.') + d))
            return true;
    }
    return false;
}

bool isVerified(const QString &until, const QDateTime &now)
{
    const QDateTime expires = L10n::parseIso(until);
    return expires.isValid() && expires > now;
}

std::optional<QJsonObject> authorOf(const QJsonObject &row)
{
    const QJsonValue author = row.value(QLatin1String("author"));
    if (!author.isObject())
        return std::nullopt;
    return author.toObject();
}
