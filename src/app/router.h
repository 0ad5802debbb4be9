#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QWidget;

// A location inside the program: a path and its query, as in a web address.
struct Location
{
    QString path;    // always starts with "/"
    QUrlQuery query;

    static Location parse(const QString &location);
    // Path plus "?query" when there is one, encoded as it would appear in an address.
    QString toString() const;
    QString value(const QString &key) const; // fully decoded, empty when absent
    bool has(const QString &key) const { return query.hasQueryItem(key); }
};

// The result of matching a location against the route table.
struct RouteMatch
{
    QString pattern;                // e.g. "/questions/:id"; "/404" when nothing matched
    QHash<QString, QString> params; // path parameters as matched
    Location location;
    bool notFound() const { return pattern == QLatin1String("/404"); }
};

// Builds the page of a route; the screens register themselves here.
using PageFactory = std::function<QWidget *(const RouteMatch &)>;

// The process-wide router: route table, sign-in guard, redirects and history.
// Widgets are not its business: the page host listens to `navigated` and shows pages.
class Router : public QObject
{
    Q_OBJECT
public:
    enum class Op { go, push, back, forward };

    struct Entry
    {
        Location location;
        bool pushed = false; // opened on top of the entry before it (kept alive below)
        quint64 key = 0;     // unique page key
    };

    static Router &i();

    // The patterns of the table, in matching order.
    static const QStringList &patterns();
    static const QStringList &publicPaths();
    static RouteMatch match(const QString &location);

    // Where a navigation to `location` really lands: the guard, then the route's redirects.
    static QString resolve(const QString &location);
    // The guard alone: empty when allowed, else the login address with `next`.
    static QString guard(const Location &location);

    // Whether a session exists; the backend client installs this at start-up.
    static void setSessionCheck(std::function<bool()> check);
    static bool signedIn();

    // Replaces the current page (pages below a pushed one are released).
    void go(const QString &location);
    // Opens on top of the current page, which keeps its state until the member comes back.
    void push(const QString &location);
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index + 1 < m_entries.size(); }
    void back();
    void forward();

    const Entry &current() const;
    const QList<Entry> &entries() const { return m_entries; }
    int index() const { return m_index; }
    QString location() const { return current().location.toString(); }

    // Page factories by pattern; a pattern without one shows a placeholder.
    static void registerPage(const QString &pattern, PageFactory factory);
    static PageFactory factoryFor(const QString &pattern);

    // Back to a single "/" entry (tests, sign-out).
    void reset(const QString &location = QStringLiteral("/"));

Q_SIGNALS:
    void navigated(Router::Op op, const Router::Entry &entry);

private:
    Router();
    Entry makeEntry(const QString &location, bool pushed);

    QList<Entry> m_entries;
    int m_index = 0;
    quint64 m_nextKey = 1;
};

// One of "new", "top", "unanswered", "solved"; anything else gives "new".
QString _sortOf(const QString &value);
// A safe in-app path to return to after signing in; "/actu" when `next` is unsafe.
QString safeNext(const std::optional<QString> &next);
