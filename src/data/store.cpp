#include "data/store.h"

#include "data/prefs.h"
#include "data/wall_clock.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <utility>

namespace {
const QString kPrefix = QStringLiteral("c:");
const QString kTime = QStringLiteral("t");
const QString kValue = QStringLiteral("v");

// The last entries read, parsed. A page reads the same entry several times while it builds
// (age, then value); parsing a long feed each time would cost a frame.
struct Parsed
{
    QString text; // shares the stored text's buffer, which therefore cannot be reused
    std::optional<QJsonObject> object;
};
constexpr qsizetype kMemoSize = 32;

QHash<QString, Parsed> &memo()
{
    static QHash<QString, Parsed> m;
    return m;
}

// The entry's object, or none when absent, unparsable or not an object.
std::optional<QJsonObject> entry(const QString &key)
{
    const std::optional<QString> text = Prefs::getString(Store::_k(key));
    if (!text)
        return std::nullopt;
    QHash<QString, Parsed> &m = memo();
    const auto it = m.constFind(key);
    // Same buffer means same text: a new value always comes in a new buffer.
    if (it != m.cend() && it->text.constData() == text->constData() &&
        it->text.size() == text->size())
        return it->object;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    std::optional<QJsonObject> object;
    if (err.error == QJsonParseError::NoError && doc.isObject())
        object = doc.object();
    if (m.size() >= kMemoSize)
        m.clear();
    m.insert(key, Parsed{*text, object});
    return object;
}

// An integral JSON number, or none.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 i = v.toInteger(0);
    if (i == 0 && v.toInteger(1) != 0)
        return std::nullopt;
    return i;
}

// Stored-at time of a raw entry text; 0 (the oldest) when it cannot be read.
qint64 storedAt(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return 0;
    return integerOf(doc.object().value(kTime)).value_or(0);
}
} // namespace

QCoro::Task<> Store::init(QString path)
{
    Prefs::open(path);
    co_await _prune();
}

QString Store::_k(const QString &key)
{
    return kPrefix + key;
}

QCoro::Task<> Store::setJson(QString key, QJsonValue value)
{
    QJsonObject o;
    o.insert(kTime, WallClock::nowMs());
    o.insert(kValue, value);
    Prefs::setString(_k(key), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    co_return;
}

QJsonValue Store::getJson(const QString &key)
{
    const std::optional<QJsonObject> o = entry(key);
    if (!o)
        return QJsonValue();
    const QJsonValue v = o->value(kValue);
    return v.isUndefined() ? QJsonValue() : v;
}

std::optional<qint64> Store::ageMs(const QString &key)
{
    const std::optional<QJsonObject> o = entry(key);
    if (!o)
        return std::nullopt;
    const std::optional<qint64> t = integerOf(o->value(kTime));
    if (!t)
        return std::nullopt;
    return WallClock::nowMs() - *t;
}

QCoro::Task<> Store::remove(QString key)
{
    memo().remove(key);
    Prefs::remove(_k(key));
    co_return;
}

QCoro::Task<> Store::_prune()
{
    QList<std::pair<qint64, QString>> entries;
    const QStringList keys = Prefs::keys();
    for (const QString &k : keys) {
        if (k.startsWith(kPrefix))
            entries.append({0, k});
    }
    if (entries.size() <= kPruneAbove)
        co_return;
    for (auto &[t, k] : entries)
        t = storedAt(Prefs::getString(k).value_or(QString()));
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList doomed;
    for (qsizetype i = 0; i < entries.size() - kPruneTo; ++i)
        doomed.append(entries[i].second);
    // One transaction: a start-up interrupted half-way leaves either all or none deleted.
    Prefs::removeAll(doomed);
}
