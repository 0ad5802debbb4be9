// The repository: cache keys, data-saver freshness, stale fallback, 404 handling, page sizes,
// and the cache wiped at sign-out. Precise counts of requests use a scripted server; the
// session uses the real local backend.

#include "data/api_client.h"
#include "data/backend/backend.h"
#include "data/env.h"
#include "data/me.h"
#include "data/net.h"
#include "data/prefs.h"
#include "data/repo.h"
#include "data/store.h"
#include "data/wall_clock.h"
#include "platform/credential_store.h"
#include "support/scripted_server.h"
#include "support/test_server.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using Reply = ScriptedServer::Reply;

namespace {
// A one-element JSON array, so every test that reads it back expects exactly one row.
const QByteArray kOneQuestion = R"([{"id":"q1","title":"Hello"}])";
// Milliseconds, the same unit as the clock source installed in initTestCase.
constexpr qint64 kMinute = 60000;
} // namespace

class TestRepo : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Created fresh in init and deleted in cleanup; staleFallback deletes it midway and must
    // recreate it before returning.
    ScriptedServer *m_api = nullptr;
    // Read through the lambda passed to Repo::setEcoSource, so a test switches the data saver by
    // plain assignment.
    bool m_eco = false;
    // Fake wall clock in milliseconds; advancing it ages cache entries without sleeping.
    qint64 m_now = 1'800'000'000'000;

    // Counts recorded requests to one endpoint by comparing each path() with the API prefix plus
    // path; each bool match adds 0 or 1.
    int apiCalls(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : m_api->requests())
            n += r.path() == "/functions/v1/api/" + path;
        return n;
    }

private Q_SLOTS:
    // Runs once: the store lives in the temporary directory, and both source lambdas capture this,
    // which outlives every test.
    void initTestCase()
    {
        zvtest::wait(Store::init(m_dir.filePath(QStringLiteral("prefs.sqlite"))));
        Repo::setEcoSource([this] { return m_eco; });
        WallClock::setSource([this] { return m_now; });
        // Bounds how long a request to an unreachable server can hold up a wait.
        ApiClient::setTimeoutMs(2000);
    }
    // Per-test reset, so that requests() starts empty, no cached entry leaks between tests, and
    // the offline state left by staleFallback is undone.
    void init()
    {
        m_api = new ScriptedServer(this);
        Env::url = m_api->url();
        Env::anonKey = QStringLiteral("anon");
        m_eco = false;
        Refresh::force = false;
        zvtest::wait(Repo::clearCache());
        Net::online.set(true);
    }
    void cleanup() { delete m_api; }

    // Rows pin the freshness window: with the data saver on, a 2-minute-old entry is served from
    // cache but a 4-minute-old one is fetched. A forced refresh overrides this, and without the
    // data saver even a 2-second-old entry is fetched.
    void dataSaverFreshness_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("eco");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("requests");
        QTest::newRow("eco, 2 min old: cache") << 2 * kMinute << true << false << 0;
        QTest::newRow("eco, 4 min old: network") << 4 * kMinute << true << false << 1;
        QTest::newRow("eco, pull-to-refresh: network") << 2 * kMinute << true << true << 1;
        QTest::newRow("no eco, seconds old: network") << 2000LL << false << false << 1;
    }
    void dataSaverFreshness()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, eco);
        QFETCH(bool, force);
        QFETCH(int, requests);
        m_eco = eco;
        m_api->script({Reply{200, kOneQuestion}});
        // The list key holds the page size, which follows the data saver.
        const qint64 written = m_now;
        zvtest::wait(Repo::questions({}, {}, {}, QStringLiteral("new")));
        // Drops the first fetch from the log, so apiCalls counts only the second call.
        m_api->clear();
        m_now = written + ageMs;
        Refresh::force = force;
        const Repo::Rows rows = zvtest::wait(Repo::questions({}, {}, {}, QStringLiteral("new")));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(apiCalls("questions"), requests);
        // The key ends with the page size, so with eco on this checks "questions::::new:10", and
        // with it off "questions::::new:20".
        QVERIFY(Store::ageMs(QStringLiteral("questions::::new:%1").arg(eco ? 10 : 20)).has_value());
    }

    void staleFallback()
    {
        m_api->script({Reply{200, kOneQuestion}});
        // Data saver is off here, so the entry is written under page size 20.
        zvtest::wait(Repo::questions(QStringLiteral("x"), {}, {}, QStringLiteral("top")));
        QVERIFY(Store::ageMs(QStringLiteral("questions:x:::top:20")));

        // A server error: the cached copy, still online.
        m_api->script({Reply{500, "{}"}});
        // An HTTP 500 falls back to the cached row but does not mark the app offline.
        QCOMPARE(zvtest::wait(Repo::questions(QStringLiteral("x"), {}, {}, QStringLiteral("top"))).size(), 1);
        QVERIFY(Net::online.get());

        // Three days later the server is unreachable: the old copy, and offline.
        m_now += 3 * 24 * 60 * kMinute;
        delete m_api;
        m_api = nullptr;
        // Binding to port 0 gets a free port; closing it at once leaves an address where
        // connections are refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        Env::url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        QCOMPARE(zvtest::wait(Repo::questions(QStringLiteral("x"), {}, {}, QStringLiteral("top"))).size(), 1);
        // Unlike the 500, a connection failure sets Net::online to false.
        QVERIFY(!Net::online.get());

        // Nothing cached for another list: the failure reaches the page.
        QVERIFY_THROWS_EXCEPTION(ApiException,
                                 zvtest::wait(Repo::questions(QStringLiteral("y"), {}, {}, QStringLiteral("top"))));
        // Restores a server so that cleanup has something to delete.
        m_api = new ScriptedServer(this);
    }

    void notFound()
    {
        // Caches "question:7" first, so the 404 below can be seen to remove it.
        m_api->script({Reply{200, R"({"question":{"id":"7"},"answers":[],"comments":[],"my_votes":{}})"}});
        QVERIFY(zvtest::wait(Repo::question(QStringLiteral("7"))).has_value());
        QVERIFY(Store::ageMs(QStringLiteral("question:7")));
        m_api->script({Reply{404, R"({"error":"introuvable"})"}});
        // A 404 for a single question yields an empty optional and deletes the cached entry.
        QVERIFY(!zvtest::wait(Repo::question(QStringLiteral("7"))).has_value());
        QVERIFY(!Store::ageMs(QStringLiteral("question:7")));
        // A list answering 404 fails (its parser refuses none) and leaves no entry.
        QVERIFY_THROWS_EXCEPTION(JsonShapeError, zvtest::wait(Repo::spaces()));
        QVERIFY(!Store::ageMs(QStringLiteral("spaces")));
    }

    // A 200 reply that does not parse as a list must neither surface nor overwrite the good cached
    // copy.
    void unreadableAnswerKeepsGoodCopy()
    {
        m_api->script({Reply{200, R"([{"slug":"pays-mali"}])"}});
        QCOMPARE(zvtest::wait(Repo::spaces()).size(), 1);
        m_api->script({Reply{200, R"({"not":"a list"})"}});
        QCOMPARE(zvtest::wait(Repo::spaces()).size(), 1);
        QCOMPARE(Store::getJson(QStringLiteral("spaces")).toArray().size(), 1);
    }

    // Both calls reach the server with their own casing, but they share one cache entry whose key
    // is lowercased ("profile:ada"). Cache entries appear in Prefs under the "c:" prefix.
    void profileKeyIgnoresCase()
    {
        m_api->script({Reply{200, R"({"profile":{"username":"Ada"},"questions":[],"projects":[],"rep":3})"}});
        zvtest::wait(Repo::profile(QStringLiteral("Ada")));
        zvtest::wait(Repo::profile(QStringLiteral("aDA")));
        QCOMPARE(m_api->requests().at(0).path(), QByteArray("/functions/v1/api/profile/Ada"));
        QCOMPARE(m_api->requests().at(1).path(), QByteArray("/functions/v1/api/profile/aDA"));
        int entries = 0;
        for (const QString &k : Prefs::keys())
            entries += k.startsWith(QLatin1String("c:profile:"));
        QCOMPARE(entries, 1);
        QVERIFY(Store::ageMs(QStringLiteral("profile:ada")));
    }

    // With the data saver on, questions ask for 10 rows while projects and listings ask for 20. A
    // later projects page at offset 20 asks for 30.
    void pageSizes()
    {
        m_eco = true;
        m_api->script({Reply{200, "[]"}, Reply{200, R"([{"id":"p2"}])"}, Reply{200, "[]"}});
        zvtest::wait(Repo::projects());
        zvtest::wait(Repo::projects(20));
        zvtest::wait(Repo::questions({}, {}, {}, QStringLiteral("new")));
        zvtest::wait(Repo::listings(QStringLiteral("mentor"), {}, {}));
        const auto &r = m_api->requests();
        QCOMPARE(r.at(0).target, QByteArray("/functions/v1/api/projects?limit=20"));
        QCOMPARE(r.at(1).target, QByteArray("/functions/v1/api/projects?limit=30&offset=20"));
        QCOMPARE(r.at(2).query(), QByteArray("sort=new&limit=10"));
        QCOMPARE(r.at(3).query(), QByteArray("section=mentor&limit=20"));
        // Later pages never touch the cache: the first page's empty list is still there.
        QVERIFY(Store::ageMs(QStringLiteral("projects")));
        QVERIFY(Store::getJson(QStringLiteral("projects")).toArray().isEmpty());
    }

    // Needs the real local server binary and skips when it is absent; signs up "ada" so that there
    // are profile, Me and stats data to cache.
    void signOutWipesCache()
    {
        zvtest::TestServer server;
        if (!QFile::exists(zvtest::TestServer::executable()))
            QSKIP("zanvelo-server was not built");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Env::url = server.url();
        Env::anonKey = server.anonKey();
        MemoryCredentialStore creds;
        zvtest::wait(Backend::init(Env::url, Env::anonKey, &creds));
        const auto signedUp = zvtest::wait(Backend::signUp(QStringLiteral("ada@example.org"),
                                                           QStringLiteral("correct horse 9"),
                                                           QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")}}));
        QVERIFY(signedUp.sessionOpened());
        QVERIFY(Repo::signedIn());
        QVERIFY(!Repo::myId().isEmpty());

        const auto me = zvtest::wait(Repo::myProfile());
        QVERIFY(me.has_value());
        QCOMPARE(me->value(QStringLiteral("username")).toString(), QStringLiteral("ada"));
        zvtest::wait(Me::refresh());
        QCOMPARE(Me::username.get().value_or(QString()), QStringLiteral("ada"));
        zvtest::wait(Repo::stats());
        // A non-cache preference, used to check that sign-out removes only "c:" keys.
        Prefs::setString(QStringLiteral("lang"), QStringLiteral("en"));

        zvtest::wait(Repo::signOut());
        QVERIFY(!Repo::signedIn());
        // After sign-out no key with the cache prefix may remain; the failing key is printed.
        for (const QString &k : Prefs::keys())
            QVERIFY2(!k.startsWith(QLatin1String("c:")), qPrintable(k));
        QCOMPARE(Prefs::getString(QStringLiteral("lang")).value_or(QString()), QStringLiteral("en"));
        zvtest::wait(Me::refresh());
        // With no session, refreshing Me leaves no username.
        QVERIFY(!Me::username.get());
        Backend::shutdown();
    }
};

// Creates a QCoreApplication with no GUI and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestRepo)
#include "tst_repo.moc"
