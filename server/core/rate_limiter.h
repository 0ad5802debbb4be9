#pragma once

#include <QHash>
#include <QString>

// A token bucket per key: `capacity` events at once, refilled evenly over `windowSecs`.
// Reads the server clock, so a test can move time instead of waiting.
class RateLimiter
{
public:
    RateLimiter(int capacity, double windowSecs) : m_capacity(capacity), m_window(windowSecs) {}

    // Takes one event for `key`. Returns 0 when allowed, otherwise the whole seconds to wait
    // before the next event would be (at least 1). A capacity of 0 or less disables the limit.
    int take(const QString &key);

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    void prune(qint64 nowMs);

    int m_capacity;
    double m_window;
    QHash<QString, Bucket> m_buckets;
};
