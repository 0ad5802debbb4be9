// The backend client over HTTP against a scripted loopback server: sign-in, sign-up,
// recovery and sign-out requests and answers; the session in the credential store across
// restarts; renewal before expiry, after a 401 and after a network failure; the errors of
// the auth service, the table interface and the storage.

#include "data/backend/backend.h"
#include "data/backend/session_seam.h"
#include "data/backend/storage.h"
#include "data/backend/table_query.h"
#include "data/net.h"
#include "data/wall_clock.h"
#include "platform/credential_store.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "tst_backend_common.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using Reply = ScriptedServer::Reply;
using Request = ScriptedServer::Request;

using namespace backendtest;

namespace {

// Builds the compact JSON token response the scripted server returns. The user has an email
// identity and a username in its metadata, which tests read back through Session. expiresIn sets
// the token lifetime, e.g. 1 second in renewedShortlyBeforeExpiry, to make a background renewal
// due soon.
QByteArray sessionBody(const QString &access, const QString &refresh, int expiresIn = 3600,
                       const QString &uid = QStringLiteral("u1"))
{
    const QJsonObject user{{"id", uid},
                           {"email", "awa@example.com"},
                           {"user_metadata", QJsonObject{{"username", "awa"}}},
                           {"identities", QJsonArray{QJsonObject{{"provider", "email"}}}}};
    return QJsonDocument(QJsonObject{{"access_token", access},
                                     {"token_type", "bearer"},
                                     {"expires_in", expiresIn},
                                     {"expires_at", 1767225600},
                                     {"refresh_token", refresh},
                                     {"user", user}})
        .toJson(QJsonDocument::Compact);
}

// A body that is not a JSON object yields an empty object, so the body comparisons fail cleanly
// instead of throwing.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Renewal requests are recognised by their exact target, query string included.
bool isRefresh(const Request &r)
{
    return r.target == "/auth/v1/token?grant_type=refresh_token";
}

} // namespace

// Backend is driven through static calls, so its state lives outside this object. Each slot starts
// a client on a new server with an in-memory credential store, and cleanup shuts the client down
// before freeing either of them.
class TestBackendAuth : public QObject
{
    Q_OBJECT

    ScriptedServer *m_server = nullptr;
    // Backend::init receives this store. Sign-in, renewal and sign-out write to or clear it, as
    // the tests check through items().
    MemoryCredentialStore *m_store = nullptr;
    // This is the context object handed to authEvents. startClient deletes and recreates it on
    // each start, together with clearing m_events.
    QObject *m_listener = nullptr;
    // Events are recorded in arrival order; tests compare whole lists, so stray events make them
    // fail.
    QList<AuthEvent> m_events;

    void startClient()
    {
        // init completes before the listener subscribes. The new listener still hears the current
        // state at once, which is why m_events starts with InitialSession.
        zvtest::wait(Backend::init(m_server->url(), QStringLiteral("anon-key"), m_store));
        delete m_listener;
        m_listener = new QObject;
        m_events.clear();
        Backend::authEvents(m_listener, [this](AuthEvent e, const std::optional<Session> &) {
            m_events.append(e);
        });
    }

    void signIn(int expiresIn = 3600)
    {
        // Only the password grant is answered. After sign-in the handler, recorded requests and
        // events are all cleared, so the calling test sees only its own traffic.
        m_server->handler([expiresIn](const Request &r) {
            if (r.target == "/auth/v1/token?grant_type=password")
                return Reply{200, sessionBody("a1", "r1", expiresIn)};
            return Reply{404, "{}"};
        });
        zvtest::wait(Backend::signInWithPassword("awa@example.com", "secret1"));
        m_server->handler({});
        m_server->clear();
        m_events.clear();
    }

    // Puts a session into the store as a previous run of the program left it.
    void storeSession(qint64 expiresAtMs)
    {
        // The stored entry is built from the same response shape that sign-in uses, keyed
        // "session@" plus the server URL.
        auto s = Session::fromResponse(json(sessionBody("a1", "r1")), 0);
        // Overriding the expiry lets the test decide whether the stored session is stale, e.g. now
        // minus 1000 ms makes it expired at start.
        s->expiresAtMs = expiresAtMs;
        // The entry of this backend, whether or not a client runs now.
        zvtest::wait(m_store->write(QStringLiteral("session@") + m_server->url(), s->toStored()));
    }

    std::optional<Session> stored() const
    {
        // The key comes from Backend::storeKey() rather than a literal; nullopt means nothing is
        // stored.
        const auto it = m_store->items().constFind(Backend::storeKey());
        if (it == m_store->items().constEnd())
            return std::nullopt;
        return Session::fromStored(*it);
    }

    bool waitForEvent(AuthEvent e, int ms = 3000)
    {
        // Renewals run in the background, so this polls the event loop until the event is recorded
        // or ms runs out, rather than checking once.
        return QTest::qWaitFor([&] { return m_events.contains(e); }, ms);
    }

private Q_SLOTS:
    void init()
    {
        // An empty source means real time; expiredTokenIsRenewedBeforeARequest replaces it.
        WallClock::setSource({});
        BackendTiming t;
        // A 3 s request timeout and a 50 ms retry delay keep background retries after network
        // failures within the test's waits.
        t.requestTimeoutMs = 3000;
        t.refreshRetryMs = {50};
        Backend::setTiming(t);
        m_server = new ScriptedServer(this);
        m_store = new MemoryCredentialStore;
        startClient();
    }
    void cleanup()
    {
        // The listener goes first and shutdown comes before the server and store are deleted,
        // because the client still uses them until then. The clock is reset in case a slot
        // replaced it.
        delete m_listener;
        m_listener = nullptr;
        Backend::shutdown();
        WallClock::setSource({});
        delete m_server;
        delete m_store;
        m_server = nullptr;
        m_store = nullptr;
    }

    void signInSendsTheDocumentedRequest()
    {
        m_server->script({Reply{200, sessionBody("a1", "r1")}});
        // The password keeps its surrounding spaces on the wire. Before any session exists, the
        // anon key serves both as apikey and as the bearer.
        const Session s = zvtest::wait(Backend::signInWithPassword("awa@example.com", " pass 1 "));

        QCOMPARE(m_server->requests().size(), 1);
        const Request &r = m_server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/auth/v1/token?grant_type=password"));
        QCOMPARE(r.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer anon-key"));
        QCOMPARE(r.header("x-supabase-api-version"), QByteArray("2024-01-01"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json;charset=UTF-8"));
        QCOMPARE(json(r.body),
                 QJsonObject({{"email", "awa@example.com"}, {"password", " pass 1 "}}));

        QCOMPARE(s.userId(), QStringLiteral("u1"));
        QVERIFY(Backend::signedIn());
        QCOMPARE(Backend::userId(), QStringLiteral("u1"));
        QCOMPARE(Backend::accessToken(), QStringLiteral("a1"));
        QCOMPARE(Backend::currentSession()->email(), QStringLiteral("awa@example.com"));
        QCOMPARE(Backend::currentSession()->userMetadata().value("username").toString(),
                 QStringLiteral("awa"));
        // The REST client and the outbox follow the session.
        QCOMPARE(SessionToken::current(), QStringLiteral("a1"));
        QCOMPARE(Net::_uid(), QStringLiteral("u1"));
        // InitialSession comes from subscribing in startClient while still signed out; SignedIn
        // comes from this sign-in.
        QCOMPARE(m_events, QList<AuthEvent>({AuthEvent::InitialSession, AuthEvent::SignedIn}));
        QCOMPARE(stored()->accessToken, QStringLiteral("a1"));
        QCOMPARE(stored()->refreshToken, QStringLiteral("r1"));

        // A new listener hears the current state at once.
        QObject late;
        std::optional<Session> heard;
        AuthEvent first = AuthEvent::SignedOut;
        // The lambda captures locals by reference and runs during this call, so the comparisons
        // that follow see what it recorded.
        Backend::authEvents(&late, [&](AuthEvent e, const std::optional<Session> &s) {
            first = e;
            heard = s;
        });
        QCOMPARE(first, AuthEvent::InitialSession);
        QCOMPARE(heard->userId(), QStringLiteral("u1"));
    }

    // Rows cover the error shapes. The message comes from "message", "msg" or "error_description".
    // The code comes from a string "code", else "error_code", else "error", or the x-sb-error-code
    // header when the body has none. An HTML body gives "Erreur <status>" and no code.
    void authErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("errorHeader");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::newRow("coded")
            << 400
            << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
            << QByteArray() << "Invalid login credentials"
            << "invalid_credentials";
        QTest::newRow("legacy")
            << 400
            << QByteArray(
                   R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})")
            << QByteArray() << "Email not confirmed"
            << "email_not_confirmed";
        QTest::newRow("oauth style")
            << 400
            << QByteArray(
                   R"({"error":"invalid_request","error_description":"refresh_token required"})")
            << QByteArray() << "refresh_token required"
            << "invalid_request";
        QTest::newRow("code in header")
            << 429 << QByteArray(R"({"message":"Request rate limit reached"})")
            << QByteArray("over_request_rate_limit") << "Request rate limit reached"
            << "over_request_rate_limit";
        QTest::newRow("html") << 502 << QByteArray("<html>Bad gateway</html>") << QByteArray()
                              << "Erreur 502" << QString();
    }
    void authErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, errorHeader);
        QFETCH(QString, message);
        QFETCH(QString, code);
        Reply reply{status, body};
        // This rate-limit answer carries its code only in a response header.
        if (!errorHeader.isEmpty())
            reply.headers.append({"x-sb-error-code", errorHeader});
        m_server->script({reply});
        const BackendException e = failureOf(Backend::signInWithPassword("a@b.c", "pw"));
        QCOMPARE(e.status, status);
        QCOMPARE(e.message, message);
        QCOMPARE(e.code.value_or(QString()), code);
        // A failed sign-in neither opens a session nor writes anything to the store.
        QVERIFY(!Backend::signedIn());
        QVERIFY(m_store->items().isEmpty());
    }

    void authWithoutAnswer()
    {
        // A refused connection: the message says "network", which the login page maps.
        Reply closed;
        closed.close = true;
        m_server->script({closed});
        // The dropped connection gives status 0 and a message mentioning "network".
        BackendException e = failureOf(Backend::signInWithPassword("a@b.c", "pw"));
        QCOMPARE(e.status, 0);
        QVERIFY2(e.message.toLower().contains("network"), qPrintable(e.message));

        BackendTiming t = Backend::timing();
        // The timeout is lowered to 200 ms only for the hanging reply; init restores 3000 ms for
        // the next slot.
        t.requestTimeoutMs = 200;
        Backend::setTiming(t);
        Reply hang;
        hang.hang = true;
        m_server->script({hang});
        // A hang that outlasts the timeout gives status 0 with message "timeout".
        e = failureOf(Backend::signInWithPassword("a@b.c", "pw"));
        QCOMPARE(e.status, 0);
        QCOMPARE(e.message, QStringLiteral("timeout"));
    }

    void signUp_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("failureCode");
        // A body carrying access_token opens a session at once.
        QTest::newRow("active at once") << 200 << sessionBody("a1", "r1") << true << QString();
        QTest::newRow("confirmation needed")
            << 200
            << QByteArray(
                   R"({"id":"u9","email":"awa@example.com","confirmation_sent_at":"2025-01-01T00:00:00Z", "identities":[{"provider":"email"}],"user_metadata":{"username":"awa"}})")
            << false << QString();
        // A user with an empty identities list means the address is already taken. It is reported
        // like the explicit 422 row: code user_already_exists, message "User already registered".
        QTest::newRow("already registered, hidden")
            << 200
            << QByteArray(
                   R"({"id":"f4k3","email":"awa@example.com","identities":[],"user_metadata":{}})")
            << false << "user_already_exists";
        QTest::newRow("already registered, open")
            << 422
            << QByteArray(R"({"code":"user_already_exists","message":"User already registered"})")
            << false << "user_already_exists";
        QTest::newRow("weak password")
            << 422
            << QByteArray(
                   R"({"code":"weak_password","message":"Password should be at least 6 characters.", "weak_password":{"reasons":["length"]}})")
            << false << "weak_password";
    }
    void signUp()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, opened);
        QFETCH(QString, failureCode);
        m_server->script({Reply{status, body}});
        // The redirect URL carries its own query, so it must be percent-encoded whole into
        // redirect_to, as the target check below shows.
        auto task = Backend::signUp("awa@example.com", "secret12", QJsonObject{{"username", "awa"}},
                                    "http://127.0.0.1:1/reset?x=1");
        if (!failureCode.isEmpty()) {
            const BackendException e = failureOf(std::move(task));
            QCOMPARE(e.code.value_or(QString()), failureCode);
            if (failureCode == QLatin1String("user_already_exists"))
                QCOMPARE(e.message, QStringLiteral("User already registered"));
            QVERIFY(!Backend::signedIn());
        } else {
            const SignUpResult result = zvtest::wait(std::move(task));
            QCOMPARE(result.sessionOpened(), opened);
            QCOMPARE(Backend::signedIn(), opened);
            QVERIFY(!result.user.value("id").toString().isEmpty());
        }
        // Checked for every row, failures included: the one signup request sends the metadata
        // under "data".
        const Request &r = m_server->requests().first();
        QCOMPARE(
            r.target,
            QByteArray("/auth/v1/signup?redirect_to=http%3A%2F%2F127.0.0.1%3A1%2Freset%3Fx%3D1"));
        QCOMPARE(json(r.body), QJsonObject({{"email", "awa@example.com"},
                                            {"password", "secret12"},
                                            {"data", QJsonObject{{"username", "awa"}}}}));
    }

    void recovery()
    {
        // The first reply accepts the recovery request. The second, a 429 with a code, must come
        // back as a BackendException that keeps both.
        m_server->script(
            {Reply{200, "{}"},
             Reply{
                 429,
                 R"({"code":"over_email_send_rate_limit", "message":"For security purposes, you can only request this after 60 seconds."})"}});
        zvtest::wait(
            Backend::resetPasswordForEmail("awa@example.com", "https://zanvelo.dev/reset"));
        const Request &r = m_server->requests().first();
        QCOMPARE(r.target,
                 QByteArray("/auth/v1/recover?redirect_to=https%3A%2F%2Fzanvelo.dev%2Freset"));
        QCOMPARE(json(r.body), QJsonObject({{"email", "awa@example.com"}}));
        const BackendException e = failureOf(
            Backend::resetPasswordForEmail("awa@example.com", "https://zanvelo.dev/reset"));
        QCOMPARE(e.status, 429);
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("over_email_send_rate_limit"));
    }

    // Sign-out must finish locally whether or not the logout request gets an answer.
    void signOut_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("server answers") << true;
        QTest::newRow("server unreachable") << false;
    }
    void signOut()
    {
        QFETCH(bool, reachable);
        signIn();
        Reply reply{204, QByteArray()};
        // With close set, the server drops the connection; the logout request is still recorded,
        // which the target check below relies on.
        reply.close = !reachable;
        m_server->script({reply});
        zvtest::wait(Backend::signOut());
        QVERIFY(!Backend::signedIn());
        QVERIFY(Backend::accessToken().isEmpty());
        QVERIFY(SessionToken::current().isEmpty());
        // The store is emptied, and since signIn cleared earlier events, exactly one SignedOut is
        // seen.
        QVERIFY(m_store->items().isEmpty());
        QCOMPARE(m_events, QList<AuthEvent>({AuthEvent::SignedOut}));
        const Request &r = m_server->requests().first();
        // The logout asks for scope=local and authenticates with the session's own access token,
        // not the anon key.
        QCOMPARE(r.target, QByteArray("/auth/v1/logout?scope=local"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer a1"));
    }

    void restartRestoresTheSessionOffline()
    {
        signIn();
        Backend::shutdown();
        QVERIFY(!Backend::signedIn());
        // The next start has no network at all.
        const QString url = m_server->url();
        // With the server gone, nothing listens at the URL, so the session can only come from the
        // store. Reusing the same URL matters because the store key is built from it.
        delete m_server;
        m_server = nullptr;
        zvtest::wait(Backend::init(url, QStringLiteral("anon-key"), m_store));
        QVERIFY(Backend::signedIn());
        QCOMPARE(Backend::userId(), QStringLiteral("u1"));
        QCOMPARE(SessionToken::current(), QStringLiteral("a1"));
        QCOMPARE(Backend::currentSession()->userMetadata().value("username").toString(),
                 QStringLiteral("awa"));
        // A new server is created for cleanup to delete, since m_server was set to null above.
        m_server = new ScriptedServer(this);
    }

    void expiredStoredSessionIsRenewed()
    {
        Backend::shutdown();
        // The stored session expired a second ago.
        storeSession(QDateTime::currentMSecsSinceEpoch() - 1000);
        m_server->script({Reply{200, sessionBody("a2", "r2")}});
        startClient();
        // Signed in at once with what the store held, renewed in the background.
        QVERIFY(Backend::signedIn());
        // Init still reports signed in with the stored tokens; the renewal then arrives as
        // TokenRefreshed.
        QVERIFY(waitForEvent(AuthEvent::TokenRefreshed));
        QCOMPARE(Backend::accessToken(), QStringLiteral("a2"));
        // QTRY_COMPARE polls, because the store may be updated after the event has been delivered.
        QTRY_COMPARE(stored()->refreshToken, QStringLiteral("r2"));
        const Request &r = m_server->requests().first();
        QVERIFY(isRefresh(r));
        QCOMPARE(json(r.body), QJsonObject({{"refresh_token", "r1"}}));
        // The renewal sends refresh_token r1 and authenticates with the anon key, not the expired
        // access token.
        QCOMPARE(r.header("authorization"), QByteArray("Bearer anon-key"));
    }

    // ended marks answers meaning the refresh token is dead (not found, already used, session
    // expired, invalid_grant), which sign out and clear the store. No network, 5xx, 429, 409 and
    // the gateway's 401 keep the session, tokens and store unchanged.
    void renewalOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("ended");
        QTest::newRow("token not found")
            << 400
            << QByteArray(
                   R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})")
            << false << true;
        QTest::newRow("token already used")
            << 400
            << QByteArray(
                   R"({"code":"refresh_token_already_used","message":"Invalid Refresh Token: Already Used"})")
            << false << true;
        QTest::newRow("session expired, legacy")
            << 400
            << QByteArray(
                   R"({"code":400,"error_code":"session_expired","msg":"Invalid Refresh Token: Session Expired"})")
            << false << true;
        QTest::newRow("oauth style")
            << 400
            << QByteArray(
                   R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})")
            << false << true;
        QTest::newRow("no network") << 0 << QByteArray() << true << false;
        QTest::newRow("server error") << 500 << QByteArray("<html/>") << false << false;
        QTest::newRow("rate limited")
            << 429
            << QByteArray(
                   R"({"code":"over_request_rate_limit","message":"Request rate limit reached"})")
            << false << false;
        QTest::newRow("concurrent renewal")
            << 409 << QByteArray(R"({"code":"conflict","message":"conflict"})") << false << false;
        QTest::newRow("gateway refusal")
            << 401 << QByteArray(R"({"message":"Invalid API key","hint":"Double check"})") << false
            << false;
    }
    void renewalOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, close);
        QFETCH(bool, ended);
        signIn();
        Reply reply{status, body};
        reply.close = close;
        m_server->script({reply});
        BackendTiming t = Backend::timing();
        t.refreshRetryMs = {60000}; // no second try during this test
        Backend::setTiming(t);
        // refreshSession is called directly, because signIn's 3600-second token would not be
        // renewed during the test on its own.
        const Backend::RefreshResult result = zvtest::wait(Backend::refreshSession());
        if (ended) {
            QCOMPARE(result, Backend::RefreshResult::Ended);
            QVERIFY(!Backend::signedIn());
            QCOMPARE(m_events, QList<AuthEvent>({AuthEvent::SignedOut}));
            QVERIFY(m_store->items().isEmpty());
        } else {
            QCOMPARE(result, Backend::RefreshResult::Failed);
            QVERIFY(Backend::signedIn());
            QCOMPARE(Backend::accessToken(), QStringLiteral("a1"));
            QVERIFY(m_events.isEmpty());
            QCOMPARE(stored()->refreshToken, QStringLiteral("r1"));
        }
    }

    void networkFailureRetriesLater()
    {
        Backend::shutdown();
        storeSession(QDateTime::currentMSecsSinceEpoch() - 1000);
        Reply closed;
        closed.close = true;
        // The two dropped connections fail the renewal without ending the session. The 50 ms retry
        // delay from init drives further attempts until the third reply succeeds: three requests,
        // and no SignedOut.
        m_server->script({closed, closed, Reply{200, sessionBody("a2", "r2")}});
        startClient();
        QVERIFY(waitForEvent(AuthEvent::TokenRefreshed));
        QCOMPARE(Backend::accessToken(), QStringLiteral("a2"));
        QCOMPARE(m_server->requests().size(), 3);
        QVERIFY(!m_events.contains(AuthEvent::SignedOut));
    }

    void renewedShortlyBeforeExpiry()
    {
        // A one-second token is renewed at half its life, without any request asking.
        signIn(1);
        // With a one-second token the background renewal fires well within the 2000 ms wait below.
        m_server->script({Reply{200, sessionBody("a2", "r2", 3600)}});
        QVERIFY(waitForEvent(AuthEvent::TokenRefreshed, 2000));
        QCOMPARE(SessionToken::current(), QStringLiteral("a2"));
        QVERIFY(isRefresh(m_server->requests().first()));
        QCOMPARE(json(m_server->requests().first().body), QJsonObject({{"refresh_token", "r1"}}));
    }

    void expiredTokenIsRenewedBeforeARequest()
    {
        signIn();
        // Two hours later (the machine slept): the token has expired.
        const qint64 later = QDateTime::currentMSecsSinceEpoch() + 2 * 3600 * 1000;
        // Only WallClock moves forward, not the system clock, so the client judges expiry by
        // WallClock.
        WallClock::setSource([later] { return later; });
        m_server->handler([](const Request &r) {
            if (isRefresh(r))
                return Reply{200, sessionBody("a2", "r2")};
            return Reply{200, R"([{"id":1}])"};
        });
        // The request triggers a renewal first and then goes out with the new token: two requests,
        // in that order.
        const QJsonArray rows = zvtest::wait(Backend::from("news_posts").select("id").list());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(isRefresh(m_server->requests().at(0)));
        QCOMPARE(m_server->requests().at(1).header("authorization"), QByteArray("Bearer a2"));
    }

    void unauthorizedRenewsOnceAndRetries()
    {
        signIn();
        int renewals = 0;
        // Refresh requests succeed, anything still bearing a1 gets 401, and always_refused is
        // refused whatever the token.
        m_server->handler([&renewals](const Request &r) {
            if (isRefresh(r)) {
                ++renewals;
                return Reply{200, sessionBody("a2", "r2")};
            }
            if (r.header("authorization") == "Bearer a1")
                return Reply{401, R"({"code":"PGRST303","message":"JWT expired"})"};
            if (r.path() == "/rest/v1/always_refused")
                return Reply{401, R"({"code":"PGRST301","message":"JWT invalid"})"};
            return Reply{200, R"([{"id":1}])"};
        });
        // Two requests refused together share one renewal.
        auto first = Backend::from("news_posts").select("id").list();
        auto second = Backend::from("news_messages").select("id").list();
        // Both requests were started before either is awaited, so their 401s both arrive while one
        // renewal is in progress.
        QCOMPARE(zvtest::wait(std::move(first)).size(), 1);
        QCOMPARE(zvtest::wait(std::move(second)).size(), 1);
        QCOMPARE(renewals, 1);
        QCOMPARE(m_events, QList<AuthEvent>({AuthEvent::TokenRefreshed}));

        // Refused again after the renewal: the failure reaches the caller, no loop.
        m_server->clear();
        const BackendException e = failureOf(Backend::from("always_refused").select("id").list());
        QCOMPARE(e.status, 401);
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("PGRST301"));
        // The count covers only this call after clear(): the refused request with a2, one renewal,
        // then the refused retry. The renewal itself succeeded, so the session stays open.
        QCOMPARE(renewals, 2);
        QCOMPARE(m_server->requests().size(), 3);
        QVERIFY(Backend::signedIn());
    }

    void restClientRenewal()
    {
        // The REST client's door: after a 401 it asks through the seam, once.
        signIn();
        m_server->script(
            {Reply{200, sessionBody("a2", "r2")},
             Reply{
                 400,
                 R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})"}});
        // renew takes the token the caller used. For a1 it refreshes to a2.
        QVERIFY(zvtest::wait(SessionToken::renew("a1")));
        QCOMPARE(SessionToken::current(), QStringLiteral("a2"));
        // Asked again for the stale a1, it returns true without a request, since the current token
        // already differs.
        QVERIFY(zvtest::wait(SessionToken::renew("a1"))); // already renewed: no request
        QCOMPARE(m_server->requests().size(), 1);
        // Renewing a2 meets the dead-token reply, so the session ends and renew returns false.
        QVERIFY(!zvtest::wait(SessionToken::renew("a2")));
        QVERIFY(!Backend::signedIn());
        QVERIFY(!zvtest::wait(SessionToken::renew("a2"))); // signed out: nothing to renew
        QCOMPARE(m_server->requests().size(), 2);
    }

    void unauthorizedWithDeadSessionEndsIt()
    {
        signIn();
        // The request's 401 leads to a renewal, which is refused as session_not_found.
        m_server->handler([](const Request &r) {
            if (isRefresh(r))
                return Reply{
                    400,
                    R"({"code":"session_not_found","message":"Invalid Refresh Token: No Valid Session Found"})"};
            return Reply{401, R"({"code":"PGRST303","message":"JWT expired"})"};
        });
        const BackendException e = failureOf(Backend::from("t").select("id").list());
        QCOMPARE(e.status, 401);
        // The session ends, yet the caller receives the request's original 401, not the renewal's
        // 400.
        QVERIFY(!Backend::signedIn());
        QVERIFY(m_events.contains(AuthEvent::SignedOut));
    }

    void tableAnswers()
    {
        // No row for a single-row query that allows none; one row; several rows.
        m_server->script(
            {Reply{200, "[]"}, Reply{200, R"([{"id":3}])"}, Reply{200, R"([{"id":3},{"id":4}])"}});
        QVERIFY(!zvtest::wait(Backend::from("news_posts").eq("id", 3).maybeSingle()));
        QCOMPARE(zvtest::wait(Backend::from("news_posts").eq("id", 3).maybeSingle())->value("id"),
                 QJsonValue(3));
        // Two rows fail maybeSingle with code PGRST116 even though the server answered 200.
        BackendException e = failureOf(Backend::from("news_posts").eq("id", 3).maybeSingle());
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("PGRST116"));

        // single() asks for one object; the table interface refuses zero rows with 406.
        m_server->clear();
        m_server->script({Reply{
            406,
            R"({"code":"PGRST116","details":"The result contains 0 rows", "hint":null,"message":"Cannot coerce the result to a single JSON object"})"}});
        e = failureOf(Backend::from("news_posts").eq("id", 3).single());
        QCOMPARE(e.status, 406);
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("PGRST116"));
        QCOMPARE(e.details, QStringLiteral("The result contains 0 rows"));
        // single() asks for the object media type, and, since this slot never signed in,
        // authenticates with the anon key.
        QCOMPARE(m_server->requests().first().header("accept"),
                 QByteArray("application/vnd.pgrst.object+json"));
        QCOMPARE(m_server->requests().first().header("authorization"),
                 QByteArray("Bearer anon-key"));

        m_server->script({Reply{
            409,
            R"({"code":"23505","message":"duplicate key value violates unique constraint","details":"Key (id)=(1) already exists.","hint":null})"}});
        e = failureOf(Backend::from("reports").insert(QJsonObject{{"id", 1}}).execute());
        QCOMPARE(e.status, 409);
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("23505"));

        // The third field sets the content type. An HTML 500 gives "Erreur 500" and no code.
        m_server->script({Reply{500, "<html>oops</html>", "text/html"}});
        e = failureOf(Backend::from("t").select("id").list());
        QCOMPARE(e.status, 500);
        QCOMPARE(e.message, QStringLiteral("Erreur 500"));
        QVERIFY(!e.code);

        // A void function answers 204 with nothing.
        m_server->script({Reply{204, QByteArray()}});
        QVERIFY(zvtest::wait(Backend::rpc("touch").execute()).isNull());

        m_server->script({Reply{200, R"({"not":"a list"})"}});
        // An object where list() expects an array throws JsonShapeError rather than
        // BackendException.
        QVERIFY_THROWS_EXCEPTION(JsonShapeError, zvtest::wait(Backend::from("t").list()));

        Reply closed;
        closed.close = true;
        m_server->script({closed});
        e = failureOf(Backend::from("t").list());
        // A dropped connection on the table interface also gives status 0.
        QCOMPARE(e.status, 0);
    }

    // Storage refusals arrive as HTTP 400 with the real status in statusCode, as a string or a
    // number, kept as text in storageStatus. The code comes from "code", else "error". For an HTML
    // 502 the HTTP status is used instead.
    void storageRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("storageStatus");
        QTest::addColumn<QString>("code");
        QTest::newRow("missing bucket")
            << QByteArray(
                   R"({"statusCode":"404","code":"NoSuchBucket","error":"Bucket not found","message":"Bucket not found"})")
            << 400 << "404"
            << "NoSuchBucket";
        QTest::newRow("too large")
            << QByteArray(
                   R"({"statusCode":"413","code":"EntityTooLarge","error":"Payload too large","message":"The object exceeded the maximum allowed size"})")
            << 400 << "413"
            << "EntityTooLarge";
        QTest::newRow("row rule")
            << QByteArray(
                   R"({"statusCode":"403","code":"AccessDenied","error":"Unauthorized","message":"new row violates row-level security policy"})")
            << 400 << "403"
            << "AccessDenied";
        QTest::newRow("legacy, no code")
            << QByteArray(
                   R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})")
            << 400 << "409"
            << "Duplicate";
        QTest::newRow("numeric status")
            << QByteArray(
                   R"({"statusCode":415,"error":"invalid_mime_type","message":"mime type x is not supported"})")
            << 400 << "415"
            << "invalid_mime_type";
        QTest::newRow("html") << QByteArray("<html/>") << 502 << "502" << QString();
    }
    void storageRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, httpStatus);
        QFETCH(QString, storageStatus);
        QFETCH(QString, code);
        m_server->script({Reply{httpStatus, body}});
        const BackendException e = failureOf(
            Storage::upload("avatars", "u1/avatar.jpg", "JPEG", "image/jpeg", 3600, true));
        QCOMPARE(e.status, httpStatus);
        QCOMPARE(e.storageStatus, storageStatus);
        QVERIFY(e.isStorageRefusal());
        QCOMPARE(e.code.value_or(QString()), code);
        QCOMPARE(m_server->requests().size(), 1); // a refused write is not a token problem
    }

    void storageUploadAndRemove()
    {
        signIn();
        // Upload returns the Key from its reply. Remove posts the paths under "prefixes" and
        // returns the list of removed objects.
        m_server->script({Reply{200, R"({"Id":"x","Key":"avatars/u1/avatar.jpg"})"},
                          Reply{200, R"([{"name":"u1/avatar.jpg"}])"}});
        const QString key = zvtest::wait(
            Storage::upload("avatars", "u1/avatar.jpg", "JPEG", "image/jpeg", 3600, true));
        QCOMPARE(key, QStringLiteral("avatars/u1/avatar.jpg"));
        const Request &up = m_server->requests().at(0);
        QCOMPARE(up.target, QByteArray("/storage/v1/object/avatars/u1/avatar.jpg"));
        QCOMPARE(up.header("authorization"), QByteArray("Bearer a1"));
        QCOMPARE(up.header("apikey"), QByteArray("anon-key"));
        // The final true of upload appears as x-upsert; the bytes are sent raw as the body.
        QCOMPARE(up.header("x-upsert"), QByteArray("true"));
        QCOMPARE(up.body, QByteArray("JPEG"));
        const QJsonArray gone = zvtest::wait(Storage::remove("avatars", {"u1/avatar.jpg"}));
        QCOMPARE(gone.size(), 1);
        QCOMPARE(json(m_server->requests().at(1).body),
                 QJsonObject({{"prefixes", QJsonArray{"u1/avatar.jpg"}}}));

        // No answer at all is not a storage refusal.
        Reply closed;
        closed.close = true;
        m_server->script({closed});
        const BackendException e =
            failureOf(Storage::upload("avatars", "u1/a.jpg", "J", "image/jpeg", 1, true));
        QCOMPARE(e.status, 0);
        // Without a statusCode answer the failure has status 0 and is not a storage refusal.
        QVERIFY(!e.isStorageRefusal());
    }

    void storageExpiredTokenIsRenewed()
    {
        signIn();
        // Storage reports an expired token as a 400 with statusCode 403 and an exp-claim message.
        // The client still renews: refused upload, renewal, then a retry with a2, three requests
        // in all.
        m_server->handler([](const Request &r) {
            if (isRefresh(r))
                return Reply{200, sessionBody("a2", "r2")};
            if (r.header("authorization") == "Bearer a1")
                return Reply{
                    400,
                    R"({"statusCode":"403","code":"AccessDenied","error":"Unauthorized","message":"'exp' claim timestamp check failed"})"};
            return Reply{200, R"({"Key":"covers/u1/c1.jpg"})"};
        });
        QCOMPARE(
            zvtest::wait(Storage::upload("covers", "u1/c1.jpg", "J", "image/jpeg", 3600, true)),
            QStringLiteral("covers/u1/c1.jpg"));
        QCOMPARE(m_server->requests().size(), 3);
        QCOMPARE(Backend::accessToken(), QStringLiteral("a2"));
    }

    void storeFailureKeepsTheSessionInMemory()
    {
        // With the store unavailable, sign-in still succeeds and the session lives only in memory.
        // Once the store is back, nothing has been written to it.
        m_store->setUnavailable(true);
        m_server->script({Reply{200, sessionBody("a1", "r1")}});
        zvtest::wait(Backend::signInWithPassword("awa@example.com", "pw"));
        QVERIFY(Backend::signedIn());
        m_store->setUnavailable(false);
        QVERIFY(m_store->items().isEmpty());
    }
};

// This provides the event loop that the coroutines, timers and background renewals run on.
QTEST_GUILESS_MAIN(TestBackendAuth)
#include "tst_backend_auth.moc"
