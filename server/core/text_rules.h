#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The text rules the server shares with the program, so that what the program accepts the
// server accepts too, and what it refuses the server refuses again.
namespace TextRules {

// Lower case, accents folded, apostrophes dropped, hyphens and blanks collapsed to one space.
QString fold(const QString &text);

// The stored form of a tag: trimmed, lower case, blanks to "-", only [a-z0-9.+#à-ÿ-] kept.
QString normTag(const QString &text);

// Empty, or http(s):// followed by characters that are neither blanks nor <, >, ".
bool isUrl(const QString &text);

// 3 to 30 letters, digits, "_", "." or "-".
bool usernameOk(const QString &text);

// At least 8 characters, with a letter and a digit. Returns the failed reasons ("length",
// "characters"), empty when the password is acceptable.
QStringList passwordWeakness(const QString &password);

// A plausible e-mail address: something@something.something, no blanks.
bool emailOk(const QString &text);

// Escapes %, _ and \ for a LIKE pattern with ESCAPE '\'.
QString likeEscape(const QString &text);

} // namespace TextRules
