/*
 * Routes the app by path: a fixed, ordered list of patterns, matched segment by segment with
 * ":name" parameters, and a registry that maps patterns to page factories. Every location put in
 * history first passes resolve. resolve sends a signed-out member to /login with the wanted
 * address in "next", unless the path is public, and turns "/espaces?pays=…" into that country's
 * space. The history is a list of entries with an index. Each entry gets a new key, and each
 * change emits navigated with its operation, which PageHost uses to keep or drop pages.
 */
#include "app/router.h"

#include "core/countries.h"

#include <QUrl>

namespace {
std::function<bool()> &sessionCheck()
{
    // Empty until setSessionCheck is called; until then signedIn is false.
    static std::function<bool()> check;
    return check;
}

QHash<QString, PageFactory> &factories()
{
    static QHash<QString, PageFactory> f;
    return f;
}

// Matches one pattern ("/questions/:id") against a path; fills params on success.
bool matchPattern(const QString &pattern, const QString &path, QHash<QString, QString> *params)
{
    // "/questions/:id" against "/questions/42/": the trailing slash is cut, both sides split into
    // two segments, and id becomes "42". "/" splits into no segments on both sides and matches.
    const QStringList want = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString trimmed = path;
    if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QStringList got = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (want.size() != got.size())
        return false;
    QHash<QString, QString> found;
    for (int i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(QLatin1Char(':'))) {
            // Parameter values are percent-decoded; a value that decodes to nothing fails the
            // match.
            const QString value = QUrl::fromPercentEncoding(got[i].toUtf8());
            if (value.isEmpty())
                return false;
            found.insert(want[i].mid(1), value);
        } else if (want[i] != got[i]) {
            return false;
        }
    }
    *params = found;
    // params is written only on success, so a failed pattern leaves earlier results untouched.
    return true;
}
} // namespace

Location Location::parse(const QString &location)
{
    Location l;
    QString s = location.trimmed();
    // The fragment is cut first so that a "?" inside it is not taken for the query.
    const int hash = s.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        s.truncate(hash);
    const int q = s.indexOf(QLatin1Char('?'));
    l.path = q < 0 ? s : s.left(q);
    if (q >= 0)
        l.query = QUrlQuery(s.mid(q + 1));
    // "questions?x=1" becomes path "/questions" with query "x=1".
    if (!l.path.startsWith(QLatin1Char('/')))
        l.path.prepend(QLatin1Char('/'));
    return l;
}

QString Location::toString() const
{
    // An empty query gives the bare path, with no trailing "?".
    const QString q = query.toString(QUrl::FullyEncoded);
    return q.isEmpty() ? path : path + QLatin1Char('?') + q;
}

QString Location::value(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

Router &Router::i()
{
    static Router *r = new Router; // lives for the whole process
    return *r;
}

Router::Router()
{
    // History always starts with one entry; "/" is public, so it resolves to itself.
    m_entries.append(makeEntry(QStringLiteral("/"), false));
}

const QStringList &Router::patterns()
{
    // Patterns are tried in order and the first match wins.
    static const QStringList p{
        QStringLiteral("/login"),         QStringLiteral("/"),
        QStringLiteral("/actu"),          QStringLiteral("/questions"),
        QStringLiteral("/questions/:id"), QStringLiteral("/questions/:id/edit"),
        QStringLiteral("/ask"),           QStringLiteral("/projects"),
        QStringLiteral("/espaces"),       QStringLiteral("/espaces/:slug"),
        QStringLiteral("/opportunites"),  QStringLiteral("/mentors"),
        QStringLiteral("/publier"),       QStringLiteral("/notifications"),
        QStringLiteral("/profile"),       QStringLiteral("/u/:username"),
        QStringLiteral("/download"),      QStringLiteral("/confidentialite"),
        QStringLiteral("/conditions"),    QStringLiteral("/mentions-legales"),
    };
    return p;
}

const QStringList &Router::publicPaths()
{
    static const QStringList p{QStringLiteral("/"),           QStringLiteral("/login"),
                               QStringLiteral("/download"),   QStringLiteral("/conditions"),
                               QStringLiteral("/mentions-legales"),
                               QStringLiteral("/confidentialite")};
    return p;
}

RouteMatch Router::match(const QString &location)
{
    RouteMatch m;
    m.location = Location::parse(location);
    for (const QString &pattern : patterns()) {
        if (matchPattern(pattern, m.location.path, &m.params)) {
            m.pattern = pattern;
            return m;
        }
    }
    m.pattern = QStringLiteral("/404");
    return m;
}

void Router::setSessionCheck(std::function<bool()> check)
{
    sessionCheck() = std::move(check);
}

bool Router::signedIn()
{
    // With no check set, this is false rather than a call through an empty function.
    return sessionCheck() && sessionCheck()();
}

QString Router::guard(const Location &location)
{
    if (signedIn() || publicPaths().contains(location.path))
        return QString();
    // "/ask?x=1" becomes "/login?next=%2Fask%3Fx%3D1".
    return QStringLiteral("/login?next=")
           + QString::fromUtf8(QUrl::toPercentEncoding(location.toString()));
}

QString Router::resolve(const QString &location)
{
    const Location loc = Location::parse(location);
    const QString redirect = guard(loc);
    if (!redirect.isEmpty())
        return redirect;
    // If no country matches "pays", the location is kept as given.
    if (loc.path == QLatin1String("/espaces") && loc.has(QStringLiteral("pays"))) {
        if (const auto country = findCountry(loc.value(QStringLiteral("pays"))))
            return QStringLiteral("/espaces/") + country->slug;
    }
    return loc.toString();
}

Router::Entry Router::makeEntry(const QString &location, bool pushed)
{
    // Keys rise by one with each entry made and are never reused, including across reset.
    return Entry{Location::parse(resolve(location)), pushed, m_nextKey++};
}

const Router::Entry &Router::current() const
{
    return m_entries.at(m_index);
}

void Router::go(const QString &location)
{
    Entry e = makeEntry(location, false);
    // go and push drop every entry after the current one before appending.
    m_entries.erase(m_entries.begin() + m_index + 1, m_entries.end());
    m_entries.append(e);
    m_index = m_entries.size() - 1;
    Q_EMIT navigated(Op::go, m_entries.at(m_index));
}

void Router::push(const QString &location)
{
    Entry e = makeEntry(location, true);
    m_entries.erase(m_entries.begin() + m_index + 1, m_entries.end());
    m_entries.append(e);
    m_index = m_entries.size() - 1;
    Q_EMIT navigated(Op::push, m_entries.at(m_index));
}

void Router::back()
{
    if (!canGoBack())
        return;
    --m_index;
    Q_EMIT navigated(Op::back, m_entries.at(m_index));
}

void Router::forward()
{
    if (!canGoForward())
        return;
    ++m_index;
    Q_EMIT navigated(Op::forward, m_entries.at(m_index));
}

void Router::reset(const QString &location)
{
    // Replaces the whole history and reports it as go, so PageHost drops its kept pages.
    m_entries = {makeEntry(location, false)};
    m_index = 0;
    Q_EMIT navigated(Op::go, m_entries.at(0));
}

void Router::registerPage(const QString &pattern, PageFactory factory)
{
    // A second registration for the same pattern replaces the first.
    factories().insert(pattern, std::move(factory));
}

PageFactory Router::factoryFor(const QString &pattern)
{
    // An empty factory when none is registered; PageHost then shows its placeholder.
    return factories().value(pattern);
}

QString _sortOf(const QString &value)
{
    static const QStringList sorts{QStringLiteral("new"), QStringLiteral("top"),
                                   QStringLiteral("unanswered"), QStringLiteral("solved")};
    // Any value outside the four known sorts, empty included, becomes "new".
    return sorts.contains(value) ? value : QStringLiteral("new");
}

QString safeNext(const std::optional<QString> &next)
{
    const QString fallback = QStringLiteral("/actu");
    if (!next || next->isEmpty())
        return fallback;
    const QString &n = *next;
    if (!n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1String("//")))
        return fallback;
    if (n.contains(QLatin1Char('\\')) || n.contains(QLatin1Char('\n'))
        || n.contains(QLatin1Char('\r')))
        return fallback;
    // A target of the login page itself, such as "/login?next=…", falls back to "/actu".
    if (n == QLatin1String("/login") || n.startsWith(QLatin1String("/login?")))
        return fallback;
    return n;
}
