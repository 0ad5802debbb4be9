// The route table, the sign-in guard, the country redirect, safeNext and the history model.

#include "app/router.h"

#include <QTest>

// TestRouter runs data-driven rows against Router's static functions and against the object
// returned by Router::i(). m_signedIn is its only state. The session check reads it on every
// resolve, so guard and history set it before they call Router.
class TestRouter : public QObject
{
    Q_OBJECT
    bool m_signedIn = false;

private Q_SLOTS:
    void initTestCase()
    {
        // Installed once for the whole run. The lambda captures this rather than a copy of the
        // flag, so later assignments to m_signedIn take effect without installing the check again.
        Router::setSessionCheck([this] { return m_signedIn; });
    }

    // Signed-out visits to closed pages must go to /login, with the whole original path and query
    // percent-encoded into next. Open pages pass through unchanged. For a signed-in user,
    // /espaces?pays=... becomes a country slug path.
    void guard_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");
        // Worked example: in "/questions?tag=web&sort=top", '/' becomes %2F, '?' becomes %3F, '='
        // becomes %3D and '&' becomes %26, which gives the next value shown.
        QTest::newRow("questions with query, signed out")
            << false << "/questions?tag=web&sort=top"
            << "/login?next=%2Fquestions%3Ftag%3Dweb%26sort%3Dtop";
        // /login is itself among the open pages, so a signed-out user on it is not redirected to a
        // login URL that points at login.
        for (const char *open : {"/", "/download", "/conditions", "/mentions-legales",
                                 "/confidentialite", "/login"})
            QTest::newRow(open) << false << open << open;
        // The expected value uses the same encoding as the first row, so "/actu" expects
        // "/login?next=%2Factu".
        for (const char *closed : {"/actu", "/questions", "/profile"})
            QTest::newRow(closed) << false << closed
                                  << QStringLiteral("/login?next=") + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromLatin1(closed)));
        QTest::newRow("signed in") << true << "/profile" << "/profile";
        // A signed-in user on /login is expected to stay there, not to be moved on.
        QTest::newRow("signed in on login") << true << "/login" << "/login";
        // pays may be a French name (here with percent-encoded UTF-8 accents), an English name, a
        // two-letter code or an existing slug. All of these are expected to land on
        // /espaces/pays-<slug>.
        QTest::newRow("pays by French name") << true << "/espaces?pays=S%C3%A9n%C3%A9gal" << "/espaces/pays-senegal";
        QTest::newRow("pays by English name") << true << "/espaces?pays=Ivory%20Coast" << "/espaces/pays-cote-d-ivoire";
        QTest::newRow("pays by code") << true << "/espaces?pays=gh" << "/espaces/pays-ghana";
        QTest::newRow("pays by slug") << true << "/espaces?pays=pays-maroc" << "/espaces/pays-maroc";
        // An unrecognised country is expected to leave the location as given, with no redirect.
        QTest::newRow("pays unknown") << true << "/espaces?pays=Atlantis" << "/espaces?pays=Atlantis";
    }
    void guard()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        // Set before resolve because the check installed in initTestCase reads this field at call
        // time.
        m_signedIn = signedIn;
        QCOMPARE(Router::resolve(location), expected);
    }

    // The pattern column is the route-table entry expected to match. The param column is the first
    // captured value, and an empty param means it is not checked.
    void matching_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("param");
        QTest::newRow("list") << "/questions?q=x" << "/questions" << "";
        QTest::newRow("question") << "/questions/42" << "/questions/:id" << "42";
        QTest::newRow("edit") << "/questions/42/edit" << "/questions/:id/edit" << "42";
        // Captured values come back percent-decoded, so "ada%20l" yields "ada l".
        QTest::newRow("profile encoded") << "/u/ada%20l" << "/u/:username" << "ada l";
        QTest::newRow("trailing slash") << "/questions/" << "/questions" << "";
        QTest::newRow("not found") << "/nowhere" << "/404" << "";
        // Matching goes by whole segments, so a shared prefix falls through to /404. A path deeper
        // than any pattern does too.
        QTest::newRow("questions prefix is not a route") << "/questionsX" << "/404" << "";
        QTest::newRow("too deep") << "/questions/1/edit/more" << "/404" << "";
    }
    void matching()
    {
        QFETCH(QString, location);
        QFETCH(QString, pattern);
        QFETCH(QString, param);
        const RouteMatch m = Router::match(location);
        QCOMPARE(m.pattern, pattern);
        // Only the first param value is compared, which covers these rows because each patterned
        // row captures one value.
        if (!param.isEmpty())
            QCOMPARE(m.params.values().value(0), param);
    }

    void queryValues()
    {
        // Query values are percent-decoded: %2B gives '+' and %20 gives a space, so "c%2B%2B%20x"
        // reads "c++ x".
        const Location l = Location::parse(QStringLiteral("/questions?q=c%2B%2B%20x&tag=web"));
        QCOMPARE(l.value(QStringLiteral("q")), QStringLiteral("c++ x"));
        QCOMPARE(l.value(QStringLiteral("tag")), QStringLiteral("web"));
        QVERIFY(!l.has(QStringLiteral("sort")));
    }

    // _sortOf accepts only the four exact lowercase names. Anything else, including "Top" or an
    // empty string, falls back to "new".
    void sortOf_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        for (const char *s : {"new", "top", "unanswered", "solved"})
            QTest::newRow(s) << s << s;
        QTest::newRow("bad") << "hot" << "new";
        QTest::newRow("case") << "Top" << "new";
        QTest::newRow("empty") << "" << "new";
    }
    void sortOf()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(_sortOf(value), expected);
    }

    void safeNext_data()
    {
        // A data column cannot hold an absent value, so the marker string is mapped to
        // std::nullopt in safeNext below.
        QTest::addColumn<QString>("next"); // "<none>" for none
        QTest::addColumn<QString>("expected");
        // Every rejected row falls back to "/actu": a missing or empty value, an absolute address,
        // a path without a leading slash, "//", a backslash after the slash, an embedded LF or CR,
        // and /login with or without a query.
        QTest::newRow("none") << "<none>" << "/actu";
        QTest::newRow("empty") << "" << "/actu";
        QTest::newRow("absolute address") << "https://evil.example/x" << "/actu";
        QTest::newRow("relative") << "questions" << "/actu";
        QTest::newRow("two slashes") << "//evil.example" << "/actu";
        QTest::newRow("backslash") << "/\\evil.example" << "/actu";
        QTest::newRow("line feed") << "/questions\n/x" << "/actu";
        QTest::newRow("carriage return") << "/questions\r" << "/actu";
        QTest::newRow("login") << "/login" << "/actu";
        QTest::newRow("login with query") << "/login?next=/x" << "/actu";
        // Accepted rows keep their query intact. "/loginx" is allowed because only the /login path
        // itself is refused.
        QTest::newRow("question with query") << "/questions/42?x=1" << "/questions/42?x=1";
        QTest::newRow("loginx is fine") << "/loginx" << "/loginx";
    }
    void safeNext()
    {
        QFETCH(QString, next);
        QFETCH(QString, expected);
        // Only the exact marker becomes nullopt, so the empty string is passed as a present value.
        const std::optional<QString> n = next == QLatin1String("<none>") ? std::nullopt : std::optional(next);
        QCOMPARE(::safeNext(n), expected);
    }

    // Walks history. push adds an entry flagged pushed, and back and forward move the index
    // without dropping entries. go after back drops the forward entry and adds one that is not
    // flagged pushed. back at index 0 is ignored.
    void history()
    {
        // Signed in so that /profile resolves to itself instead of redirecting to /login.
        m_signedIn = true;
        Router &r = Router::i();
        // reset leaves one entry, so the count of 2 and the index checks below start from a known
        // point whatever earlier tests did.
        r.reset(QStringLiteral("/questions"));
        QList<Router::Op> ops;
        // Connected after reset, so only the five navigation calls that follow are recorded, in
        // order.
        connect(&r, &Router::navigated, this, [&ops](Router::Op op, const Router::Entry &) { ops << op; });
        r.push(QStringLiteral("/conditions"));
        QVERIFY(r.current().pushed);
        QCOMPARE(r.location(), QStringLiteral("/conditions"));
        r.back();
        QCOMPARE(r.location(), QStringLiteral("/questions"));
        QVERIFY(r.canGoForward());
        r.forward();
        QCOMPARE(r.location(), QStringLiteral("/conditions"));
        r.back();
        r.go(QStringLiteral("/profile")); // drops the forward entry
        QVERIFY(!r.canGoForward());
        QCOMPARE(r.entries().size(), 2);
        QVERIFY(!r.current().pushed);
        QCOMPARE(ops, (QList<Router::Op>{Router::Op::push, Router::Op::back, Router::Op::forward,
                                        Router::Op::back, Router::Op::go}));
        // Each entry carries its own key, so two entries never compare equal by key.
        QVERIFY(r.entries().at(0).key != r.entries().at(1).key);
        r.back();
        r.back(); // nothing further back: ignored
        QCOMPARE(r.index(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
