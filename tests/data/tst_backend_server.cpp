// The backend client against the real local backend (zanvelo-server on a free port in a
// temporary folder): sign-up, sign-in, restart from the credential store, renewal of
// short-lived tokens, sign-out; and, where the server already serves them, table queries,
// realtime changes across a server restart, and storage. A part whose server feature is not
// there yet is skipped with a message, never passed.

#include "data/backend/backend.h"
#include "data/backend/realtime.h"
#include "data/backend/storage.h"
#include "data/backend/table_query.h"
#include "data/http.h"
#include "platform/credential_store.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "tst_backend_common.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace backendtest;

namespace {

// Counter shared by every slot in the process; together with the process id it keeps each
// generated address distinct, so a rerun against a fresh server or a second test process never
// reuses one.
int s_members = 0;
QString newEmail()
{
    return QStringLiteral("membre%1.%2@example.com")
        .arg(QCoreApplication::applicationPid())
        .arg(++s_members);
}

// One plain request to the server, outside the client under test.
Http::Response raw(const QString &url, const QString &key, const QByteArray &verb,
                   const QString &path, const QString &bearer = QString(),
                   std::optional<QByteArray> body = std::nullopt)
{
    QNetworkRequest req(QUrl(url + path));
    // The apikey header always carries the anon key. Authorization carries the given bearer token
    // or, when none is given, the key itself, so the request goes out as an anonymous caller.
    req.setRawHeader("apikey", key.toUtf8());
    req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? key : bearer).toUtf8());
    // Content-Type is set only when a body is sent, so GET probes carry no body headers.
    if (body)
        req.setRawHeader("Content-Type", "application/json");
    // The result of Http::send, limited to 10000 ms, is awaited here so callers receive the
    // response directly rather than a pending result.
    return zvtest::wait(Http::send(req, verb, body, 10000));
}

// Whether the server answers this door itself rather than with its unknown-address reply.
bool serves(const QString &url, const QString &key, const QByteArray &verb, const QString &path)
{
    // Non-GET probes send an empty JSON object so the request has a body; the storage probe, for
    // example, POSTs "{}".
    const Http::Response res = raw(url, key, verb, path, QString(),
                                   verb == "GET" ? std::nullopt : std::optional<QByteArray>("{}"));
    // A status of 0 is read as no HTTP answer at all, so the route counts as not served.
    if (res.status == 0)
        return false;
    // Any status other than 404, such as 400 or 401, shows the route is known; the probe asks only
    // whether the address exists, not whether the call succeeds.
    if (res.status != 404)
        return true;
    // A 404 counts as served only when its JSON body has one of the error shapes checked below.
    // Any other 404, including a non-JSON body that parses to an empty object, is taken as the
    // unknown-address reply.
    const QJsonObject o = QJsonDocument::fromJson(res.body).object();
    const QString code = o.value("code").toString();
    return o.contains("statusCode") || code.startsWith("PGRST") || code == "42P01";
}

// Identifiers are compared by their text form, whether the table uses numbers or uuids.
QString idText(const QJsonValue &id)
{
    // A numeric id becomes decimal text, so 42 becomes "42". Uuid and integer keys can then both
    // go into eq filters the same way.
    return id.isString() ? id.toString() : QString::number(id.toInteger());
}

// Tells whether a websocket to the realtime address opens within 3 seconds. The socket is aborted
// either way, so the probe leaves no connection open.
bool servesRealtime()
{
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(Realtime::socketUrl());
    const bool ok = connected.wait(3000);
    socket.abort();
    return ok;
}

} // namespace

// Each slot starts its own server through startServer, and cleanup tears it down. m_store outlives
// the client, so a slot can shut Backend down and init it again against the session saved earlier.
class TestBackendServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<zvtest::TestServer> m_server;
    // In-memory credential store that survives Backend shutdown and init within a slot. No shown
    // code clears it between slots, so only sign-out or an ended session removes the saved entry.
    MemoryCredentialStore m_store;

    void startServer(const QStringList &args = {})
    {
        // The old client is shut down before the old TestServer is replaced and destroyed by the
        // assignment below.
        Backend::shutdown();
        m_server = std::make_unique<zvtest::TestServer>();
        // Extra arguments go after the fixed --auth-limit pair. On failure the message joins the
        // error string and the server log. QVERIFY2 returns only from this helper, but QTest still
        // records the failure.
        QVERIFY2(m_server->start(QStringList{"--auth-limit", "0"} + args),
                 qPrintable(m_server->errorString() + m_server->log()));
        // The client is bound to this server's address and anon key and to m_store, where it keeps
        // the session that later restarts read back.
        zvtest::wait(Backend::init(m_server->url(), m_server->anonKey(), &m_store));
    }

    // Signs up a new member (the session opens at once) and returns the address.
    QString newMember(const QString &username)
    {
        const QString email = newEmail();
        const SignUpResult r =
            zvtest::wait(Backend::signUp(email, "secret123", QJsonObject{{"username", username}}));
        // QVERIFY needs a void function to return from, and the lambda provides one. A failed
        // check is recorded, and newMember still returns the address.
        [&] { QVERIFY(r.sessionOpened()); }();
        return email;
    }

    int userStatus(const QString &token)
    {
        // Checks a token directly against the server's user endpoint. A 200 means the token is
        // accepted; the tests read 400 or more as refused.
        return raw(m_server->url(), m_server->anonKey(), "GET", "/auth/v1/user", token).status;
    }

private Q_SLOTS:
    // Runs before every slot. Short retry delays keep reconnects and renewals well inside the QTRY
    // limits used below; for example, reconnects at 100, 200 and 400 ms fit in the 10 s wait after
    // a server restart.
    void init()
    {
        BackendTiming t;
        t.requestTimeoutMs = 10000;
        t.reconnectMs = {100, 200, 400};
        t.rejoinMs = {100, 200, 400};
        t.refreshRetryMs = {100};
        Backend::setTiming(t);
    }
    void cleanup()
    {
        // Runs after every slot, including skipped or failed ones. The client stops before the
        // server, and m_server may be null if the slot never started one.
        Backend::shutdown();
        if (m_server)
            m_server->stop();
        m_server.reset();
    }

    void signUpSignInSignOut()
    {
        startServer();
        const QString email = newEmail();
        const SignUpResult up =
            zvtest::wait(Backend::signUp(email, "secret123", QJsonObject{{"username", "awa_dev"}}));
        QVERIFY(up.sessionOpened());
        QVERIFY(Backend::signedIn());
        QCOMPARE(Backend::currentSession()->email(), email);
        QCOMPARE(Backend::currentSession()->userMetadata().value("username").toString(),
                 QStringLiteral("awa_dev"));
        QCOMPARE(userStatus(Backend::accessToken()), 200);

        // The same address again is recognised as already registered.
        BackendException e =
            failureOf(Backend::signUp(email, "secret123", QJsonObject{{"username", "x_y_z"}}));
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("user_already_exists"));
        QCOMPARE(e.message, QStringLiteral("User already registered"));

        // The token is kept before sign-out so the server can be asked afterwards whether it still
        // accepts it.
        const QString token = Backend::accessToken();
        zvtest::wait(Backend::signOut());
        QVERIFY(!Backend::signedIn());
        // Sign-out also removes the saved session under Backend::storeKey(), so the next init
        // starts signed out.
        QVERIFY(!m_store.items().contains(Backend::storeKey()));
        QVERIFY(userStatus(token) >= 400); // the session is gone on the server too

        e = failureOf(Backend::signInWithPassword(email, "wrong-password1"));
        QCOMPARE(e.status, 400);
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("invalid_credentials"));
        QCOMPARE(e.message, QStringLiteral("Invalid login credentials"));

        // The new sign-in must yield the same user id as the sign-up, so the account outlives the
        // ended session.
        const Session s = zvtest::wait(Backend::signInWithPassword(email, "secret123"));
        QCOMPARE(s.userId(), up.session->userId());
        QCOMPARE(userStatus(Backend::accessToken()), 200);

        zvtest::wait(Backend::resetPasswordForEmail(email, m_server->url() + "/reset"));
        // Both calls must complete without failure: the first for a registered address, the second
        // for a fresh address that was never registered.
        zvtest::wait(Backend::resetPasswordForEmail(newEmail(), m_server->url() + "/reset"));
    }

    void signUpWaitingForConfirmation()
    {
        // With --confirm-email, sign-up returns a user with an id but opens no session, and
        // password sign-in is refused until confirmation.
        startServer({"--confirm-email"});
        const QString email = newEmail();
        const SignUpResult up = zvtest::wait(Backend::signUp(
            email, "secret123", QJsonObject{{"username", "kofi_dev"}}, m_server->url()));
        QVERIFY(!up.sessionOpened());
        QVERIFY(!Backend::signedIn());
        QVERIFY(!up.user.value("id").toString().isEmpty());
        const BackendException e = failureOf(Backend::signInWithPassword(email, "secret123"));
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("email_not_confirmed"));
    }

    void restartRestoresTheSession()
    {
        startServer();
        newMember("ama_dev");
        // The id and token are read before shutdown so they can be compared with what the new
        // client restores.
        const QString uid = Backend::userId();
        const QString token = Backend::accessToken();

        // A new client, and a restarted server, on the same store and data folder.
        Backend::shutdown();
        QVERIFY(m_server->restart());
        zvtest::wait(Backend::init(m_server->url(), m_server->anonKey(), &m_store));
        QVERIFY(Backend::signedIn());
        QCOMPARE(Backend::userId(), uid);
        // An identical access token shows the session came from m_store rather than a new sign-in.
        // The status check then shows the restarted server still accepts it.
        QCOMPARE(Backend::accessToken(), token);
        QCOMPARE(userStatus(Backend::accessToken()), 200);
    }

    void shortLivedTokensAreRenewed()
    {
        startServer({"--jwt-exp", "2"});
        QObject listener;
        int renewals = 0;
        Backend::authEvents(&listener, [&](AuthEvent e, const std::optional<Session> &) {
            // The bool adds as 0 or 1, so only TokenRefreshed events are counted.
            renewals += e == AuthEvent::TokenRefreshed;
        });
        newMember("yao_dev");
        // A copy is taken so the old access and refresh tokens can be compared once renewal has
        // happened.
        const Session first = *Backend::currentSession();
        // Renewed at half the token's life, before it expires.
        QTRY_VERIFY_WITH_TIMEOUT(renewals >= 1, 5000);
        QVERIFY(Backend::accessToken() != first.accessToken);
        QVERIFY(Backend::currentSession()->refreshToken != first.refreshToken);
        QCOMPARE(userStatus(Backend::accessToken()), 200);

        // A client restarted after the token expired renews it from the stored session.
        Backend::shutdown();
        // No client runs during this wait, so nothing renews the token, and the one left in
        // m_store is already refused when init reads it back.
        QTest::qWait(2500);
        zvtest::wait(Backend::init(m_server->url(), m_server->anonKey(), &m_store));
        QVERIFY(Backend::signedIn());
        const QString stale = Backend::accessToken();
        // The restored token must first be refused by the server; the client then has 5 s to
        // replace it with a working one.
        QVERIFY(userStatus(stale) >= 400);
        QTRY_VERIFY_WITH_TIMEOUT(Backend::accessToken() != stale, 5000);
        QCOMPARE(userStatus(Backend::accessToken()), 200);
    }

    void revokedSessionEndsOnRenewal()
    {
        startServer();
        newMember("efua_dev");
        // Signed out everywhere from another device.
        QCOMPARE(raw(m_server->url(), m_server->anonKey(), "POST", "/auth/v1/logout?scope=global",
                     Backend::accessToken())
                     .status,
                 204);
        // The refresh is refused, so the result is Ended. The client then signs out and drops the
        // saved session from m_store.
        QCOMPARE(zvtest::wait(Backend::refreshSession()), Backend::RefreshResult::Ended);
        QVERIFY(!Backend::signedIn());
        QVERIFY(!m_store.items().contains(Backend::storeKey()));
    }

    void newsTables()
    {
        startServer();
        // The probe reads at most one row, which is enough to tell a known table route from an
        // unknown address.
        if (!serves(m_server->url(), m_server->anonKey(), "GET", "/rest/v1/news_posts?limit=1"))
            QSKIP("the local backend does not serve table queries (/rest/v1) yet");
        newMember("nana_dev");
        const QString me = Backend::userId();

        const QJsonValue status = zvtest::wait(Backend::rpc("news_status").execute());
        QVERIFY(status.toObject().contains("can_post"));

        // Insert returning the selected columns as one row, with the embedded author.
        QList<QJsonObject> mine;
        // The bodies are UTF-8 literals decoded with fromUtf8, so accented text must come back
        // unchanged in the comparisons below.
        for (const char *body : {"Premier post", "Deuxième post", "Troisième post"}) {
            mine.append(zvtest::wait(
                Backend::from("news_posts")
                    .insert(QJsonObject{{"author_id", me}, {"body", QString::fromUtf8(body)}})
                    .select(kPostColumns)
                    .single()));
            // Without distinct created_at values, the newest-first order and the strict lt filter
            // below would not pick a single post.
            QTest::qWait(5); // distinct creation times
        }
        QCOMPARE(mine.first().value("author").toObject().value("username").toString(),
                 QStringLiteral("nana_dev"));
        QVERIFY(mine.first().contains("msg_count"));

        const QJsonArray page = zvtest::wait(
            Backend::from("news_posts")
                .select(kPostColumns)
                .order("created_at", TableQuery::Descending, TableQuery::NullsLast)
                .limit(16)
                .list());
        QCOMPARE(page.size(), 3);
        QCOMPARE(page.first().toObject().value("body").toString(), QStringLiteral("Troisième post"));
        QCOMPARE(page.first().toObject().value("author").toObject().value("username").toString(),
                 QStringLiteral("nana_dev"));

        // Strictly older than the given time: the post created at that time is not repeated.
        const QString before = page.at(1).toObject().value("created_at").toString();
        const QJsonArray older = zvtest::wait(
            Backend::from("news_posts")
                .select(kPostColumns)
                .lt("created_at", before)
                .order("created_at", TableQuery::Descending, TableQuery::NullsLast)
                .limit(16)
                .list());
        QCOMPARE(older.size(), 1);
        QCOMPARE(older.first().toObject().value("body").toString(), QStringLiteral("Premier post"));

        // The id stays a JSON value for the insert, while its text form serves the eq filters,
        // whatever type the key column has.
        const QJsonValue idValue = mine.first().value("id");
        const QString postId = idText(idValue);
        const QJsonObject message = zvtest::wait(
            Backend::from("news_messages")
                .insert(QJsonObject{{"post_id", idValue}, {"author_id", me}, {"body", "Bravo & merci"}})
                .select(kMessageColumns)
                .single());
        QCOMPARE(message.value("body").toString(), QStringLiteral("Bravo & merci"));
        const QJsonArray thread = zvtest::wait(
            Backend::from("news_messages")
                .select(kMessageColumns)
                .eq("post_id", postId)
                .order("created_at", TableQuery::Descending, TableQuery::NullsLast)
                .limit(300)
                .list());
        QCOMPARE(thread.size(), 1);
        QCOMPARE(thread.first().toObject().value("author").toObject().value("username").toString(),
                 QStringLiteral("nana_dev"));

        // The update's result is not checked; the edit is confirmed by reading the row back.
        zvtest::wait(Backend::from("news_posts")
                         .update(QJsonObject{{"body", "Premier post, corrigé"}})
                         .eq("id", postId)
                         .execute());
        const auto edited = zvtest::wait(
            Backend::from("news_posts").select(kPostColumns).eq("id", postId).maybeSingle());
        QVERIFY(edited);
        QCOMPARE(edited->value("body").toString(), QStringLiteral("Premier post, corrigé"));

        // A single-row query for a missing id gives none.
        QVERIFY(!zvtest::wait(
            Backend::from("news_posts").select(kPostColumns).eq("id", "999999999").maybeSingle()));
        // maybeSingle turns an empty result into nothing, whereas single turns the same empty
        // result into a failure carrying the code compared below.
        const BackendException e = failureOf(
            Backend::from("news_posts").select(kPostColumns).eq("id", "999999999").single());
        QCOMPARE(e.code.value_or(QString()), QStringLiteral("PGRST116"));

        const QString lastId = idText(mine.last().value("id"));
        // After the delete, looking up that id must return nothing.
        zvtest::wait(Backend::from("news_posts").remove().eq("id", lastId).execute());
        QVERIFY(!zvtest::wait(
            Backend::from("news_posts").select("id").eq("id", lastId).maybeSingle()));
    }

    void realtimeAcrossServerRestart()
    {
        startServer();
        if (!servesRealtime())
            QSKIP("the local backend does not serve realtime (/realtime/v1/websocket) yet");
        // Member B will answer; member A listens to their notifications.
        newMember("bola_dev");
        // Each newMember call opens a new session, so B's token is read before A signs up. From
        // then on the client runs as A.
        const QString tokenB = Backend::accessToken();
        newMember("ade_dev");
        const QString uidA = Backend::userId();
        const QString tokenA = Backend::accessToken();

        RealtimeChannel *ch = Backend::channel("notifs:" + uidA);
        QList<PostgresChange> changes;
        // Only inserts into notifications whose user_id equals A's id are delivered, and each is
        // appended to changes.
        ch->onPostgresChanges("INSERT", "notifications", RealtimeChannel::eqFilter("user_id", uidA),
                              [&](const PostgresChange &c) { changes.append(c); });
        QSignalSpy joined(ch, &RealtimeChannel::subscribed);
        QSignalSpy failed(ch, &RealtimeChannel::subscribeFailed);
        ch->subscribe();
        // On timeout the message is the first argument of the first subscribeFailed signal, or "no
        // answer" if none came.
        QVERIFY2(joined.wait(5000),
                 failed.isEmpty() ? "no answer" : qPrintable(failed.first().first().toString()));

        // A posts a question with A's token and B answers it with B's token. Only the answer's
        // status is returned, and the notification A waits for is expected to follow from that
        // answer.
        const auto ask = [&] {
            const Http::Response q = raw(
                m_server->url(), m_server->anonKey(), "POST", "/functions/v1/api/questions", tokenA,
                QJsonDocument(QJsonObject{{"title", "Déployer Laravel sur un VPS en 3G"},
                                          {"body", "Quelles étapes pour un déploiement fiable ?"},
                                          {"tags", QJsonArray{"laravel"}}})
                    .toJson());
            const QJsonValue id = QJsonDocument::fromJson(q.body).object().value("id");
            return raw(m_server->url(), m_server->anonKey(), "POST", "/functions/v1/api/answers",
                       tokenB,
                       QJsonDocument(
                           QJsonObject{{"question_id", id}, {"body", "Utilise Deployer."}})
                           .toJson())
                .status;
        };
        QCOMPARE(ask(), 201);
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 5000);
        QCOMPARE(changes.first().record.value("user_id").toString(), uidA);

        // The server goes away and comes back: the client reconnects and joins again.
        QVERIFY(m_server->restart());
        // joined counts subscribed signals, so a second one shows the channel joined again after
        // the restart without a new subscribe call.
        QTRY_COMPARE_WITH_TIMEOUT(joined.size(), 2, 10000);
        QCOMPARE(ask(), 201);
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 5000);
    }

    void storage()
    {
        startServer();
        if (!serves(m_server->url(), m_server->anonKey(), "POST",
                    "/storage/v1/object/avatars/x/probe.jpg"))
            QSKIP("the local backend does not serve storage (/storage/v1) yet");
        // Signed out, a write is refused by the storage's rules.
        BackendException e = failureOf(
            Storage::upload("avatars", "nobody/avatar.jpg", "JPEG", "image/jpeg", 3600, true));
        QVERIFY(e.isStorageRefusal());
        QVERIFY2(e.storageStatus == "403" || e.storageStatus == "401", qPrintable(e.storageStatus));

        newMember("zola_dev");
        const QString uid = Backend::userId();
        // The payload is four fixed leading bytes plus 1000 'j' bytes, 1004 in all, and the
        // download below is compared with it byte for byte.
        const QByteArray bytes = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(1000, 'j');
        const QString key = zvtest::wait(
            Storage::upload("avatars", uid + "/avatar.jpg", bytes, "image/jpeg", 3600, true));
        // The returned key is the bucket name joined to the object path.
        QCOMPARE(key, "avatars/" + uid + "/avatar.jpg");
        const QString address = Storage::publicUrl("avatars", uid + "/avatar.jpg");
        QCOMPARE(address,
                 m_server->url() + "/storage/v1/object/public/avatars/" + uid + "/avatar.jpg");
        const Http::Response got =
            zvtest::wait(Http::send(QNetworkRequest(QUrl(address)), "GET", std::nullopt, 10000));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, bytes);

        e = failureOf(
            Storage::upload("no-such-bucket", uid + "/a.jpg", bytes, "image/jpeg", 1, true));
        QCOMPARE(e.storageStatus, QStringLiteral("404"));
        // A 3 MiB body, 3145728 bytes, must be refused with 413.
        e = failureOf(Storage::upload("avatars", uid + "/big.jpg", QByteArray(3 * 1024 * 1024, 'j'),
                                      "image/jpeg", 1, true));
        QCOMPARE(e.storageStatus, QStringLiteral("413"));
        e = failureOf(
            Storage::upload("avatars", "someone-else/avatar.jpg", bytes, "image/jpeg", 1, true));
        QCOMPARE(e.storageStatus, QStringLiteral("403"));

        const QJsonArray removed = zvtest::wait(Storage::remove("avatars", {uid + "/avatar.jpg"}));
        QCOMPARE(removed.size(), 1);
        // Removing a missing object is not a failure; it returns an empty array, whereas the first
        // removal listed one entry.
        QVERIFY(zvtest::wait(Storage::remove("avatars", {uid + "/avatar.jpg"})).isEmpty());
    }
};

// QTest runs the slots in declaration order under a QCoreApplication, calling init before each
// slot and cleanup after it.
QTEST_GUILESS_MAIN(TestBackendServer)
#include "tst_backend_server.moc"
