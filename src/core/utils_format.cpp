/*
 * Formats dates, CV months and periods, grouped counts and the state of dated listings in English
 * or French. The language is English only when L10n reports "en"; any other code gets the French
 * forms. fmtDate and fmtMonth share monthAbbrev, and cvPeriod builds on fmtMonth. endsInText first
 * asks listingStatus whether the listing is still ongoing, and both read listing dates through
 * L10n::parseIso.
 */
#include "core/utils_format.h"

#include "core/l10n.h"
#include "core/utils.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

bool isEnglish()
{
    return L10n::i().lang() == QLatin1String("en");
}

// month: 1..12
QString monthAbbrev(int month)
{
    static const QStringList kEn = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
        QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
        QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
        QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"),
    };
    static const QStringList kFr = {
        QStringLiteral("janv."), QStringLiteral("févr."), QStringLiteral("mars"),
        QStringLiteral("avr."),  QStringLiteral("mai"),   QStringLiteral("juin"),
        QStringLiteral("juil."), QStringLiteral("août"),  QStringLiteral("sept."),
        QStringLiteral("oct."),  QStringLiteral("nov."),  QStringLiteral("déc."),
    };
    // The index is month - 1, so callers must keep month within 1..12. fmtMonth checks the range
    // before calling, and fmtDate passes the month of a valid QDate.
    return (isEnglish() ? kEn : kFr).at(month - 1);
}

// A listing date as an instant; date-only values are local midnight.
QDateTime listingDate(const QJsonObject &listing, const QString &field)
{
    return L10n::parseIso(s(listing.value(field)));
}

} // namespace

QString fmtDate(const QString &text)
{
    const QDateTime parsed = L10n::parseIso(text);
    if (!parsed.isValid())
        return QString();
    // date() of a value parsed with a zone is the date written in that zone.
    const QDate d = parsed.date();
    if (isEnglish())
        return QStringLiteral("%1 %2, %3").arg(monthAbbrev(d.month())).arg(d.day()).arg(d.year());
    return QStringLiteral("%1 %2 %3").arg(d.day()).arg(monthAbbrev(d.month())).arg(d.year());
}

QString fmtMonth(const QString &text)
{
    // \A and \z anchor the whole string, so "2023-07-01" or " 2023-07" gives an empty result
    // rather than a partial match.
    static const QRegularExpression kMonth(QStringLiteral("\\A([0-9]{4})-([0-9]{2})\\z"));
    const QRegularExpressionMatch m = kMonth.match(text);
    if (!m.hasMatch())
        return QString();
    const int month = m.captured(2).toInt();
    // "2023-13" and "2023-00" pass the pattern but are rejected here, which keeps monthAbbrev's
    // index in range.
    if (month < 1 || month > 12)
        return QString();
    return monthAbbrev(month) + QLatin1Char(' ') + m.captured(1);
}

QString cvPeriod(const QJsonObject &entry)
{
    const QString start = fmtMonth(s(entry.value(QLatin1String("start"))));
    const QJsonValue current = entry.value(QLatin1String("current"));
    // Only a JSON true marks the entry as current; a string "true" or the number 1 falls through
    // to the "end" field.
    const QString end = current.isBool() && current.toBool()
                            ? t(QStringLiteral("cv.now"))
                            : fmtMonth(s(entry.value(QLatin1String("end"))));
    // A missing start gives the end alone, which is empty when that is missing too. A missing end
    // gives the cv.since text around the start. For example, start "2021-03" with current true in
    // English gives "Mar 2021 – " followed by the cv.now text.
    if (start.isEmpty())
        return end;
    if (end.isEmpty())
        return t(QStringLiteral("cv.since")).replace(QLatin1String("{d}"), start);
    return start + QStringLiteral(" – ") + end;
}

QString fmtInt(double number)
{
    if (!std::isfinite(number))
        return QString();
    // For example, 2.5 becomes 3 and -2.5 becomes -3.
    const long long n = std::llround(number); // halves away from zero
    const QString digits = QString::number(n < 0 ? -n : n);
    // French groups digits with U+202F, the narrow no-break space, so a number never wraps between
    // its groups.
    const QString sep = isEnglish() ? QStringLiteral(",") : QString(QChar(0x202F));
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before every digit whose remaining count is a multiple of three. For
        // example, "1234567" has 7 digits, so separators go at i = 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += sep;
        out += digits.at(i);
    }
    return n < 0 ? QLatin1Char('-') + out : out;
}

QString listingStatus(const QJsonObject &listing, const QDate &today)
{
    // Both dates are compared with local midnight of `today`. A start at today's midnight counts
    // as started, and a date-only end of today equals midnight, so it is still ongoing and not
    // ended.
    const QDateTime midnight(today, QTime(0, 0));
    const QDateTime start = listingDate(listing, QStringLiteral("start_date"));
    if (start.isValid() && start > midnight)
        return QStringLiteral("upcoming");
    const QDateTime end = listingDate(listing, QStringLiteral("end_date"));
    if (end.isValid() && end < midnight)
        return QStringLiteral("ended");
    return QStringLiteral("ongoing");
}

std::optional<QString> endsInText(const QJsonObject &listing, const QDate &today)
{
    const QDateTime end = listingDate(listing, QStringLiteral("end_date"));
    // Upcoming and ended listings never get an "ends" text, even when their end date falls within
    // the window.
    if (!end.isValid() || listingStatus(listing, today) != QLatin1String("ongoing"))
        return std::nullopt;
    // Calendar days, so a daylight-saving change never turns "tomorrow" into "today".
    const qint64 days = today.daysTo(end.toLocalTime().date());
    // Only ends from today through 14 calendar days ahead get a text. For example, an end 5 days
    // away goes to the plural form with n = 5.
    if (days < 0 || days > 14)
        return std::nullopt;
    if (days == 0)
        return t(QStringLiteral("op.endstoday"));
    if (days == 1)
        return t(QStringLiteral("op.endsin1"));
    return L10n::i().tn(QStringLiteral("op.endsin"), days);
}
