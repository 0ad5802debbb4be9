#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Reading loosely typed JSON records, Markdown previews, tags and the checks of form fields.
// Pure functions: the only outside state any of them reads is the interface language.

// The display text of a JSON value: empty for null/absent, numbers and booleans in their
// usual form, a text unchanged.
QString s(const QJsonValue &value);

// A JSON list as texts, in order; anything but a list gives an empty list.
QStringList tagsOf(const QJsonValue &value);

// The objects of a JSON list (table rows), each copied, in order; elements that are not
// objects are skipped, anything but a list gives an empty list.
QList<QJsonObject> rowsOf(const QJsonValue &list);

// The entries of a profile's CV list: rowsOf(value).
QList<QJsonObject> cvOf(const QJsonValue &value);

// One line of plain text from a Markdown body, at most 160 UTF-16 units plus "…".
QString plainPreview(const QString &markdown);

// The stored form of a typed tag: lower case, blanks to hyphens, only [a-z0-9.+#à-ÿ-] kept.
// May be empty.
QString normTag(const QString &text);

// Empty or blank (optional field), or an http(s) address without blanks, <, > or ".
bool isUrl(const QString &text);

// At least 8 characters with a letter and a digit.
bool passwordOk(const QString &text);

// 3 to 30 letters, digits, underscores, dots or hyphens; the whole text must match.
const QRegularExpression &usernameRe();

// A listing kind (stored in French) as displayed in the current language.
QString oppKind(const QString &kind);
