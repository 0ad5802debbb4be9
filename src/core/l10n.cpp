/*
 * Keeps the language, theme mode and data-saver preferences and translates keys through catalogues
 * read from JSON resources. catalogues loads the French and English files once; t searches the
 * current language, then French, through lookup, and ago turns a parseIso result into a translated
 * relative time. The setters change the field, tell listeners through m_signal, then write to
 * Prefs, in that order.
 */
#include "core/l10n.h"

#include "data/prefs.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <optional>

namespace {
const QString kFr = QStringLiteral("fr");

// A missing table gives an empty one, and non-string entries are skipped with a warning, so one
// bad entry does not drop the rest.
QHash<QString, QString> readTable(const QJsonObject &root, const QString &name, const QString &file)
{
    QHash<QString, QString> table;
    const QJsonValue v = root.value(name);
    if (!v.isObject()) {
        qWarning("L10n: %s has no table \"%s\"", qPrintable(file), qPrintable(name));
        return table;
    }
    const QJsonObject o = v.toObject();
    table.reserve(o.size());
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
        else
            qWarning("L10n: %s: \"%s\" is not a text", qPrintable(file), qPrintable(it.key()));
    }
    return table;
}

// One file per language in the resources, so translators edit plain JSON.
Catalogue readCatalogue(const QString &lang)
{
    // Every failure returns an empty catalogue, so t() then falls back to French and finally to
    // the key itself.
    Catalogue cat;
    const QString path = QStringLiteral(":/assets/i18n/%1.json").arg(lang);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("L10n: no catalogue for \"%s\"", qPrintable(lang));
        return cat;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("L10n: %s is not valid JSON: %s", qPrintable(path), qPrintable(err.errorString()));
        return cat;
    }
    cat.main = readTable(doc.object(), QStringLiteral("main"), path);
    cat.extra = readTable(doc.object(), QStringLiteral("extra"), path);
    return cat;
}

// Languages the program ships, loaded from the resources on first use.
QHash<QString, Catalogue> &catalogues()
{
    // Built on the first call, with French and English only; replaceCatalogue and reloadCatalogues
    // change this same store.
    static QHash<QString, Catalogue> store = [] {
        QHash<QString, Catalogue> s;
        for (const QString &lang : {QStringLiteral("fr"), QStringLiteral("en")})
            s.insert(lang, readCatalogue(lang));
        return s;
    }();
    return store;
}

// Unknown languages get a shared static empty catalogue, so callers always receive a valid
// reference.
const Catalogue &catalogueOf(const QString &lang)
{
    static const Catalogue none;
    const auto &store = catalogues();
    auto it = store.constFind(lang);
    return it == store.constEnd() ? none : it.value();
}

// The pointer refers into the stored hash and stays valid only until that store is next changed;
// t() copies the text at once.
const QString *lookup(const Catalogue &cat, const QString &key)
{
    auto it = cat.main.constFind(key);
    if (it != cat.main.constEnd())
        return &it.value();
    it = cat.extra.constFind(key);
    if (it != cat.extra.constEnd())
        return &it.value();
    return nullptr;
}

// An unknown or empty word gives none, which load() turns into light.
std::optional<ThemeModeSetting> themeModeFromWord(const QString &word)
{
    if (word == QLatin1String("light"))
        return ThemeModeSetting::light;
    if (word == QLatin1String("dark"))
        return ThemeModeSetting::dark;
    if (word == QLatin1String("system"))
        return ThemeModeSetting::system;
    return std::nullopt;
}
} // namespace

// Light, and any value not matched above, fall through to the shared "light" return.
QString themeModeWord(ThemeModeSetting mode)
{
    switch (mode) {
    case ThemeModeSetting::dark:
        return QStringLiteral("dark");
    case ThemeModeSetting::system:
        return QStringLiteral("system");
    case ThemeModeSetting::light:
        break;
    }
    return QStringLiteral("light");
}

L10n::L10n() = default;

L10n &L10n::i()
{
    static L10n *instance = new L10n; // lives to the end of the process
    return *instance;
}

QCoro::Task<> L10n::load()
{
    // The stored language is taken as is: an unknown code such as "de" is kept, and t() then
    // answers from French.
    m_lang = Prefs::getString(QStringLiteral("lang")).value_or(kFr);
    m_themeMode = themeModeFromWord(Prefs::getString(QStringLiteral("theme")).value_or(QString()))
                      .value_or(ThemeModeSetting::light);
    m_eco = Prefs::getBool(QStringLiteral("eco")).value_or(false);
    co_return;
}

// A failed write is not reported: the in-memory value holds for the session.
QCoro::Task<> L10n::setLocale(QString code)
{
    if (code == m_lang)
        co_return;
    m_lang = code;
    // Listeners run before the write, so they already read the new value through lang().
    changed();
    Prefs::setString(QStringLiteral("lang"), code);
}

QCoro::Task<> L10n::setThemeMode(ThemeModeSetting m)
{
    m_themeMode = m;
    changed();
    Prefs::setString(QStringLiteral("theme"), themeModeWord(m));
    co_return;
}

QCoro::Task<> L10n::toggleEco()
{
    m_eco = !m_eco;
    changed();
    Prefs::setBool(QStringLiteral("eco"), m_eco);
    co_return;
}

void L10n::changed()
{
    Q_EMIT m_signal.changed();
}

QMetaObject::Connection L10n::listen(const QObject *context, std::function<void()> fn) const
{
    // The connection is tied to context: it ends when context is destroyed, and fn runs in
    // context's thread.
    return QObject::connect(&m_signal, &ObservableSignal::changed, context, std::move(fn));
}

const Catalogue &L10n::catalogue(const QString &lang) const
{
    return catalogueOf(lang);
}

// insert replaces any catalogue already stored for lang, and can add a language beyond French and
// English.
void L10n::replaceCatalogue(const QString &lang, Catalogue catalogue)
{
    catalogues().insert(lang, std::move(catalogue));
}

void L10n::reloadCatalogues()
{
    auto &store = catalogues();
    // Clearing first drops any language added through replaceCatalogue, leaving only the two
    // shipped files.
    store.clear();
    for (const QString &lang : {QStringLiteral("fr"), QStringLiteral("en")})
        store.insert(lang, readCatalogue(lang));
}

QString L10n::t(const QString &key) const
{
    if (const QString *s = lookup(catalogueOf(m_lang), key))
        return *s;
    // French is searched a second time only when the current language is not French.
    if (m_lang != kFr) {
        if (const QString *s = lookup(catalogueOf(kFr), key))
            return *s;
    }
    return key;
}

QString L10n::tn(const QString &key, qint64 n) const
{
    // Every "{n}" occurrence is replaced: "il y a {n} min" with 3 gives "il y a 3 min".
    return t(key).replace(QLatin1String("{n}"), QString::number(n));
}

void L10n::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

QString L10n::ago(const QString &isoTimestamp) const
{
    // Without a clock set through setClock, the system UTC time is used.
    return ago(isoTimestamp, m_now ? m_now() : QDateTime::currentDateTimeUtc());
}

QString L10n::ago(const QString &isoTimestamp, const QDateTime &now) const
{
    const QDateTime then = parseIso(isoTimestamp);
    if (!then.isValid() || !now.isValid())
        return QString();
    // Example: then 10:00 and now 12:30 give 9,000,000 ms, 150 minutes, so hours is 2 and "time.h"
    // is used with 2.
    const qint64 ms = then.msecsTo(now);
    const qint64 minutes = ms / 60000; // truncates toward zero: future times stay below 1
    if (minutes < 1)
        return t(QStringLiteral("time.now"));
    if (minutes <= 59)
        return tn(QStringLiteral("time.min"), minutes);
    // Each step truncates: 60 minutes to 23 h 59 min gives 1 to 23 hours, 24 hours starts days.
    const qint64 hours = ms / 3600000;
    if (hours <= 23)
        return tn(QStringLiteral("time.h"), hours);
    const qint64 days = ms / 86400000;
    if (days <= 29)
        return tn(QStringLiteral("time.d"), days);
    // From 30 days on, months are whole 30-day blocks: 45 days gives 1, 60 days gives 2.
    return tn(QStringLiteral("time.mo"), days / 30);
}

QDateTime L10n::parseIso(const QString &text)
{
    // date [(T|space) hh:mm[:ss[.fraction]]] [Z | ±hh[:mm] | ±hhmm]
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
        R"(\s*(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?\s*$)"));
    // Captures: 1–3 year, month, day; 4–6 hour, minute, second; 7 fraction; 8 "Z"; 9–11 offset
    // sign, hours, minutes.
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QDateTime();
    // QDate rejects impossible days such as a 31st of a 30-day month, so those never reach a time.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return QDateTime();
    int msec = 0;
    if (m.hasCaptured(7)) {
        // The fraction is padded then cut to milliseconds, without rounding: ".5" gives 500 ms,
        // ".123456" gives 123 ms.
        const QString frac = (m.captured(7) + QStringLiteral("00")).left(3);
        msec = frac.toInt();
    }
    const int hour = m.hasCaptured(4) ? m.captured(4).toInt() : 0;
    const int minute = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
    const int second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    // QTime rejects out-of-range parts such as hour 24 or minute 60.
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return QDateTime();
    if (m.hasCaptured(8))
        return QDateTime(date, time, Qt::UTC);
    if (m.hasCaptured(9)) {
        const int oh = m.captured(10).toInt();
        const int om = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        // The regex admits any two digits, so out-of-range offsets are refused here.
        if (oh > 23 || om > 59)
            return QDateTime();
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        // Example: "+0130" or "+01:30" gives 5400 seconds ahead of UTC, and "-05" gives -18000.
        return QDateTime(date, time, Qt::OffsetFromUTC, sign * (oh * 3600 + om * 60));
    }
    return QDateTime(date, time); // no offset: local time
}

QString t(const QString &key)
{
    return L10n::i().t(key);
}

QString ago(const QString &isoTimestamp)
{
    return L10n::i().ago(isoTimestamp);
}
