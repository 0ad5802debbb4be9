#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

// The server's one source of time. Everything that stores or compares a time asks here, so a
// test (or an in-process tool) can move the clock instead of waiting.
namespace Clock {

QDateTime now(); // UTC
qint64 nowSecs();
QDate today(); // local calendar date, the day listings are judged by

// Replaces the source of time; an empty function restores the system clock.
void setSource(std::function<QDateTime()> source);

// Fixed-width UTC text with milliseconds ("2025-01-31T10:00:00.123Z"): sorts as text in the
// same order as in time, which the database's comparisons rely on.
QString iso(const QDateTime &t);
QString nowIso();

} // namespace Clock
