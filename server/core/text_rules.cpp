/*
 * Implements the shared text checks: search folding, tag normalisation, URL, username, e-mail and
 * password checks, and LIKE escaping. Each function stands alone and keeps its patterns in
 * function-local statics, which are built once on the first call.
 */
#include "core/text_rules.h"

#include <QRegularExpression>

namespace TextRules {

QString fold(const QString &text)
{
    static const QString from = QStringLiteral(u"àáâãäåçèéêëìíîïñòóôõöùúûüýÿœ");
    static const QString to = QStringLiteral("aaaaaaceeeeiiiinooooouuuuyyo");
    static const QRegularExpression apostrophes(QStringLiteral(u"[’'`´]"));
    static const QRegularExpression gaps(QStringLiteral(u"[-–\\s]+"));
    QString lower = text.toLower();
    for (QChar &c : lower) {
        // Each accented letter maps to the character at the same index in the second string, so
        // the two strings must stay the same length and order; for example 'é' sits at index 8 in
        // both and becomes 'e'.
        const qsizetype i = from.indexOf(c);
        if (i >= 0)
            c = to.at(i);
    }
    // Apostrophes go before gaps collapse, so "L’Été-Indien" becomes "l’été-indien", then
    // "l’ete-indien", then "lete-indien", and finally "lete indien".
    lower.remove(apostrophes);
    lower.replace(gaps, QStringLiteral(" "));
    return lower.trimmed();
}

QString normTag(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression refused(QStringLiteral(u"[^a-z0-9.+#à-ÿ-]"));
    QString t = text.trimmed().toLower();
    // Blanks become hyphens before refused characters are removed, so "  C++ Dev Tools " gives
    // "c++-dev-tools". A refused character is dropped, not replaced: "a/b" gives "ab".
    t.replace(blanks, QStringLiteral("-"));
    t.remove(refused);
    return t;
}

bool isUrl(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^https?://[^\\s<>\"]+$"));
    const QString t = text.trimmed();
    // An empty or all-blank value counts as valid. The pattern is tested on the trimmed text.
    return t.isEmpty() || re.match(t).hasMatch();
}

bool usernameOk(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9_.-]{3,30}$"));
    return re.match(text).hasMatch();
}

QStringList passwordWeakness(const QString &password)
{
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("\\d"));
    QStringList reasons;
    if (password.size() < 8)
        reasons.append(QStringLiteral("length"));
    // Both reasons can be returned together: "abc" gives "length" and "characters".
    if (!password.contains(letter) || !password.contains(digit))
        reasons.append(QStringLiteral("characters"));
    return reasons;
}

bool emailOk(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return text.size() <= 254 && re.match(text).hasMatch();
}

QString likeEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, so it cannot start an escape of its own; "50%_" becomes
        // "50\%\_".
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

} // namespace TextRules
