/*
 * Small helpers shared across screens: converting loosely typed JSON values into text and lists of
 * rows, reducing a Markdown body to a one-line preview, normalising typed tags, validating form
 * fields and translating listing kinds. Apart from oppKind, which reads the interface language,
 * each function depends only on its arguments. The regular expressions are function-local statics,
 * so each is built once and then reused on later calls.
 */
#include "core/utils.h"

#include "core/l10n.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace {
constexpr auto kUcp = QRegularExpression::UseUnicodePropertiesOption;
// Preview length in UTF-16 code units, before the ellipsis is added.
constexpr qsizetype kPreviewMax = 160;
} // namespace

QString s(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Integers parsed from JSON keep their exact value; other numbers get the shortest
        // text that reads back the same.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        // Examples: 42 gives "42" and 0.1 gives "0.1" rather than a long binary expansion.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        // Arrays and objects become compact JSON text, e.g. [1,"a"] stays [1,"a"] without spaces.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

QStringList tagsOf(const QJsonValue &value)
{
    QStringList tags;
    if (!value.isArray())
        return tags;
    const QJsonArray list = value.toArray();
    tags.reserve(list.size());
    // Each element goes through s(), so a null element becomes an empty entry and the number 5
    // becomes "5"; the output always has as many entries as the input list.
    for (const QJsonValue &v : list)
        tags.append(s(v));
    return tags;
}

QList<QJsonObject> rowsOf(const QJsonValue &list)
{
    QList<QJsonObject> rows;
    if (!list.isArray())
        return rows;
    for (const QJsonValue &v : list.toArray()) {
        if (v.isObject())
            rows.append(v.toObject());
    }
    return rows;
}

QList<QJsonObject> cvOf(const QJsonValue &value)
{
    return rowsOf(value);
}

QString plainPreview(const QString &markdown)
{
    static const QRegularExpression kFence(QStringLiteral("```[\\s\\S]*?```"));
    static const QRegularExpression kImage(QStringLiteral("!\\[[^\\]]*\\]\\([^)]*\\)"));
    static const QRegularExpression kCode(QStringLiteral("`([^`]*)`"));
    static const QRegularExpression kMarks(QStringLiteral("[*_#>]+"));
    static const QRegularExpression kLink(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"));
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"), kUcp);
    static const QRegularExpression kLastWord(QStringLiteral("\\s+\\S*\\z"), kUcp);

    QString text = markdown;
    // Fences go first so backticks inside a code block cannot pair with kCode; images go before
    // links so "![alt](x)" is removed instead of turning into "!alt".
    text.replace(kFence, QStringLiteral(" "));
    text.replace(kImage, QStringLiteral(" "));
    text.replace(kCode, QStringLiteral("\\1"));
    text.remove(kMarks);
    text.replace(kLink, QStringLiteral("\\1"));
    text = text.replace(kBlanks, QStringLiteral(" ")).trimmed();
    // Cutting example: for a 200-unit text, the first 160 units are kept, then the last blank and
    // whatever follows it are removed, and "…" is appended. A cut with no blank keeps the whole
    // word.
    if (text.size() <= kPreviewMax)
        return text;
    QString cut = text.left(kPreviewMax);
    // Never leave half of a surrogate pair when one long word fills the whole preview.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    cut.remove(kLastWord);
    return cut + QChar(0x2026);
}

QString normTag(const QString &text)
{
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"), kUcp);
    static const QRegularExpression kRejected(QStringLiteral("[^a-z0-9.+#\\x{e0}-\\x{ff}-]"));
    // Example: "  C++ Dev Ops " becomes "c++-dev-ops" and "Node.js!" becomes "node.js". Upper-case
    // accented letters are lowered first, so they survive the filter.
    QString tag = text.trimmed().toLower();
    tag.replace(kBlanks, QStringLiteral("-"));
    tag.remove(kRejected);
    return tag;
}

bool isUrl(const QString &text)
{
    static const QRegularExpression kUrl(QStringLiteral("\\Ahttps?://[^\\s<>\"]+\\z"), kUcp);
    const QString trimmed = text.trimmed();
    // Blank input is accepted, so optional fields pass.
    return trimmed.isEmpty() || kUrl.match(trimmed).hasMatch();
}

bool passwordOk(const QString &text)
{
    static const QRegularExpression kLetter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression kDigit(QStringLiteral("[0-9]"));
    // Size counts UTF-16 units, so at least eight; only ASCII letters and digits satisfy the other
    // two checks.
    return text.size() > 7 && text.contains(kLetter) && text.contains(kDigit);
}

const QRegularExpression &usernameRe()
{
    static const QRegularExpression re(QStringLiteral("\\A[a-zA-Z0-9_.-]{3,30}\\z"));
    return re;
}

QString oppKind(const QString &kind)
{
    static const QHash<QString, QString> kEnglish = {
        {QStringLiteral("Stage"), QStringLiteral("Internship")},
        {QStringLiteral("Événement"), QStringLiteral("Event")},
        {QStringLiteral("Mentor"), QStringLiteral("Mentor")},
        {QStringLiteral("Collab"), QStringLiteral("Collab")},
        {QStringLiteral("Freelance"), QStringLiteral("Freelance")},
        {QStringLiteral("Hackathon"), QStringLiteral("Hackathon")},
        {QStringLiteral("Défi / Concours"), QStringLiteral("Challenge / Contest")},
        {QStringLiteral("Défi"), QStringLiteral("Challenge")},
        {QStringLiteral("Concours"), QStringLiteral("Contest")},
    };
    // Kinds missing from the table, and every language other than English, return the stored text
    // unchanged.
    if (L10n::i().lang() == QLatin1String("en"))
        return kEnglish.value(kind, kind);
    return kind;
}
