#pragma once

#include <QtGlobal>

#include <functional>

// Wall-clock time in milliseconds since the Unix epoch, for the cache's ages and the outbox's
// timestamps. Tests move time by installing their own source.
class WallClock
{
public:
    static qint64 nowMs();
    // An empty function restores the system clock.
    static void setSource(std::function<qint64()> source);
};
