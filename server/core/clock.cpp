/*
 * Serves the time as UTC from a replaceable function, falling back to the system clock when none
 * is set; every other helper derives from now().
 */
#include "core/clock.h"

#include <QTimeZone>

namespace {
std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

namespace Clock {

QDateTime now()
{
    const auto &fn = source();
    return (fn ? fn() : QDateTime::currentDateTimeUtc()).toUTC();
}

qint64 nowSecs()
{
    return now().toSecsSinceEpoch();
}

QDate today()
{
    // The UTC instant is shifted to the machine's local zone before its date is taken.
    return now().toLocalTime().date();
}

void setSource(std::function<QDateTime()> fn)
{
    source() = std::move(fn);
}

QString iso(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString nowIso()
{
    return iso(now());
}

} // namespace Clock
