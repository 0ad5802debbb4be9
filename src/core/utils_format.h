#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>

// Dates, months, CV periods, counts and the state of dated listings, in the interface
// language. Functions that depend on the day take it as a parameter so tests can pin it.

// "Mar 5, 2025" / "5 mars 2025" from an ISO-8601 date or date-time, the date parts as
// written (no zone conversion); empty when it does not parse.
QString fmtDate(const QString &text);

// "Jul 2023" / "juil. 2023" from a CV month "yyyy-MM"; empty for anything else.
QString fmtMonth(const QString &text);

// The period of a CV entry from its "start", "end" and "current" fields.
QString cvPeriod(const QJsonObject &entry);

// A count rounded to an integer and grouped by three: "12,345" / "12 345" (U+202F).
QString fmtInt(double number);

// "upcoming", "ongoing" or "ended" from "start_date" and "end_date", against the local day.
QString listingStatus(const QJsonObject &listing, const QDate &today = QDate::currentDate());

// "Ends today", "Ends tomorrow", "Ends in {n} days" for an ongoing listing ending within two
// weeks; none otherwise.
std::optional<QString> endsInText(const QJsonObject &listing,
                                  const QDate &today = QDate::currentDate());
