/*
 * Keeps a token bucket per key and refills it lazily, from the time elapsed, each time take()
 * touches it.
 */
#include "core/rate_limiter.h"

#include "core/clock.h"

#include <cmath>

int RateLimiter::take(const QString &key)
{
    if (m_capacity <= 0)
        return 0;
    const qint64 nowMs = Clock::now().toMSecsSinceEpoch();
    const double perMs = m_capacity / (m_window * 1000.0);
    auto it = m_buckets.find(key);
    if (it == m_buckets.end()) {
        // Pruning runs only when a new key arrives while more than 10000 are stored.
        if (m_buckets.size() > 10000)
            prune(nowMs);
        it = m_buckets.insert(key, Bucket{double(m_capacity), nowMs});
    }
    Bucket &b = *it;
    b.tokens = std::min(double(m_capacity), b.tokens + (nowMs - b.lastMs) * perMs);
    b.lastMs = nowMs;
    if (b.tokens >= 1.0) {
        b.tokens -= 1.0;
        return 0;
    }
    // Capacity 5 over 60 s refills 5/60000 tokens per ms. With 0.4 tokens left, 0.6 divided by
    // that rate is 7200 ms, so the wait is 8 s after rounding up.
    return std::max(1, int(std::ceil((1.0 - b.tokens) / perMs / 1000.0)));
}

void RateLimiter::prune(qint64 nowMs)
{
    // Forgets the keys whose bucket has refilled: they are indistinguishable from new ones.
    const double perMs = m_capacity / (m_window * 1000.0);
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (it->tokens + (nowMs - it->lastMs) * perMs >= m_capacity)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}
