// The update check against a scripted web site: which answers give an update, which clear it,
// where the download link points, and the once-per-version announcement across restarts.

#include "core/updater.h"
#include "data/env.h"
#include "data/prefs.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QTest>

using Reply = ScriptedServer::Reply;

// Test fixture. m_site is rebuilt for every test function. m_dir and the prefs file inside it last
// for the whole run, and m_shown counts how often the update dialog would have appeared.
class TestUpdater : public QObject
{
    Q_OBJECT
    ScriptedServer *m_site = nullptr;
    // Lives as long as the test object, so the prefs file stays on disk between test functions and
    // through the simulated restarts in announceOncePerVersion.
    QTemporaryDir m_dir;
    int m_shown = 0;

private Q_SLOTS:
    // Runs once before all tests. The real dialog presenter is replaced by a coroutine that only
    // increments m_shown, so announce() can be checked by counting calls instead of driving a UI.
    void initTestCase()
    {
        QVERIFY(Prefs::open(m_dir.filePath(QStringLiteral("prefs.sqlite"))));
        Updater::setDialogPresenter([this](QObject *, UpdateInfo) -> QCoro::Task<> {
            ++m_shown;
            co_return;
        });
    }
    // Runs before each test function. A fresh server means requests() holds only this test's
    // traffic. The version is pinned to 2.1.0 with build 7, which the request check in answers
    // expects as current=2.1.0%2B7, with the "+" percent-encoded.
    void init()
    {
        m_site = new ScriptedServer(this);
        Env::site = m_site->url();
        Updater::setVersionForTests(QStringLiteral("2.1.0"), QStringLiteral("7"));
    }
    void cleanup() { delete m_site; }

    // Rows are HTTP status, body and whether an update is expected. Only the 200 row whose body
    // has updateAvailable as a JSON boolean true and correctly typed fields yields an update. The
    // same body under 201 or 500 gives none, and a string "true" or a numeric latestVersion gives
    // none too.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("update");
        const QByteArray yes = R"({"updateAvailable":true,"latestVersion":"2.2.0","downloadUrl":"https://x/dl","releaseNotes":"Notes","forceUpdate":false})";
        QTest::newRow("update") << 200 << yes << true;
        QTest::newRow("false") << 200 << QByteArray(R"({"updateAvailable":false,"latestVersion":"9"})") << false;
        QTest::newRow("truthy string") << 200 << QByteArray(R"({"updateAvailable":"true"})") << false;
        QTest::newRow("204") << 204 << QByteArray() << false;
        QTest::newRow("500") << 500 << yes << false;
        QTest::newRow("201 is not 200") << 201 << yes << false;
        QTest::newRow("garbage") << 200 << QByteArray("<html>") << false;
        QTest::newRow("list") << 200 << QByteArray("[true]") << false;
        QTest::newRow("wrong field type") << 200 << QByteArray(R"({"updateAvailable":true,"latestVersion":3})") << false;
    }
    // Every row also checks the outgoing request: platform and current version in the query, a
    // JSON Accept header, and neither an authorization nor an apikey header.
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, update);
        // Start from a known update so that a "no" is seen to clear it.
        Updater::available.set(UpdateInfo{QStringLiteral("old"), {}, {}, false});
        m_site->script({Reply{status, body}});
        zvtest::wait(Updater::refresh());
        QCOMPARE(Updater::available.get().has_value(), update);
        if (update) {
            QCOMPARE(Updater::available.get()->latestVersion.value(), QStringLiteral("2.2.0"));
            QCOMPARE(Updater::available.get()->releaseNotes.value(), QStringLiteral("Notes"));
        }
        const auto req = m_site->requests().last();
        QCOMPARE(req.target, QByteArray("/api/version?platform=windows&current=2.1.0%2B7"));
        QCOMPARE(req.header("accept"), QByteArray("application/json"));
        QVERIFY(!req.headers.contains("authorization"));
        QVERIFY(!req.headers.contains("apikey"));
    }

    // With the check timeout cut to 150 ms, a server that never answers must leave available
    // empty. The stored empty-but-present UpdateInfo shows that the timeout clears the value
    // rather than leaving it untouched.
    void hangGivesNone()
    {
        Updater::setTimeoutMs(150);
        Updater::available.set(UpdateInfo{});
        m_site->script({Reply{.hang = true}});
        zvtest::wait(Updater::refresh());
        QVERIFY(!Updater::available.get());
        // Puts the default timeout back so later test functions do not inherit the 150 ms value.
        Updater::setTimeoutMs(Updater::kCheckTimeoutMs);
    }

    // Without a set version, currentVersion() falls back to "1.0.0+1" and that text is what the
    // check sends. With an empty build, no "+" suffix is added.
    void versionFallback()
    {
        Updater::setVersionForTests(std::nullopt, QString());
        QCOMPARE(Updater::currentVersion(), QStringLiteral("1.0.0+1"));
        m_site->script({Reply{204}});
        zvtest::wait(Updater::checkForUpdate());
        QVERIFY(m_site->requests().last().target.endsWith("&current=1.0.0%2B1"));
        Updater::setVersionForTests(QStringLiteral("3.0.0"), QString());
        QCOMPARE(Updater::currentVersion(), QStringLiteral("3.0.0"));
    }

    void linkFor_data()
    {
        QTest::addColumn<QString>("downloadUrl"); // "<none>" for none
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << "https://cdn.example/z.exe" << "https://cdn.example/z.exe";
        // Only https download links are used as given. http, missing and javascript: links all
        // fall back to the site's /download page, and SITE is replaced at run time because the
        // server URL changes per test.
        QTest::newRow("http") << "http://cdn.example/z.exe" << "SITE/download";
        QTest::newRow("none") << "<none>" << "SITE/download";
        QTest::newRow("javascript") << "javascript:alert(1)" << "SITE/download";
    }
    void linkFor()
    {
        QFETCH(QString, downloadUrl);
        QFETCH(QString, expected);
        UpdateInfo info;
        if (downloadUrl != QLatin1String("<none>"))
            info.downloadUrl = downloadUrl;
        expected.replace(QStringLiteral("SITE"), m_site->url());
        QCOMPARE(Updater::linkFor(info), expected);
        QString opened;
        // The opener is replaced so open() records the URL instead of launching a browser; the
        // test requires open() to use the same link as linkFor().
        Updater::setUrlOpener([&opened](const QString &u) { opened = u; });
        Updater::open(info);
        QCOMPARE(opened, expected);
    }

    // The restart closes and reopens the same prefs file, so remembering that 1.2.0 was already
    // shown must come from stored prefs, not memory. A new version (1.3.0) is shown once more,
    // raising the count to 2.
    void announceOncePerVersion()
    {
        QObject page;
        const auto restart = [this] {
            Prefs::close();
            QVERIFY(Prefs::open(m_dir.filePath(QStringLiteral("prefs.sqlite"))));
        };
        m_shown = 0;
        const UpdateInfo v12{QStringLiteral("1.2.0"), {}, {}, false};
        zvtest::wait(Updater::announce(&page, v12));
        QCOMPARE(m_shown, 1);
        zvtest::wait(Updater::announce(&page, v12)); // "Later", then the next check
        QCOMPARE(m_shown, 1);
        restart();
        zvtest::wait(Updater::announce(&page, v12));
        QCOMPARE(m_shown, 1);
        zvtest::wait(Updater::announce(&page, UpdateInfo{QStringLiteral("1.3.0"), {}, {}, false}));
        QCOMPARE(m_shown, 2);

        // A forced update is shown every time, also after a restart.
        const UpdateInfo forced{QStringLiteral("1.3.0"), {}, {}, true};
        // Forced 1.3.0 is shown even though 1.3.0 was already announced (count 3), and again after
        // the restart (count 4). update_shown still reads 1.3.0.
        zvtest::wait(Updater::announce(&page, forced));
        restart();
        zvtest::wait(Updater::announce(&page, forced));
        QCOMPARE(m_shown, 4);
        QCOMPARE(Prefs::getString(QStringLiteral("update_shown")).value(), QStringLiteral("1.3.0"));
    }

    // Calling start() twice must still leave a single running timer. QTRY_VERIFY polls until at
    // least two requests arrive, showing the check repeats, and stop() must report not running.
    void startStop()
    {
        m_site->script({Reply{204}});
        Updater::start();
        Updater::start(); // at most one timer
        QVERIFY(Updater::running());
        QTRY_VERIFY(m_site->requests().size() >= 2);
        Updater::stop();
        QVERIFY(!Updater::running());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI objects available.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
