/*
 * Returns the installed source's time when one is set, otherwise the system clock's milliseconds
 * since the epoch.
 */
#include "data/wall_clock.h"

#include <QDateTime>

static std::function<qint64()> &source()
{
    static std::function<qint64()> s;
    return s;
}

qint64 WallClock::nowMs()
{
    const auto &s = source();
    return s ? s() : QDateTime::currentMSecsSinceEpoch();
}

void WallClock::setSource(std::function<qint64()> s)
{
    source() = std::move(s);
}
