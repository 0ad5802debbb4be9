// ApiClient against a scripted loopback server: URL and query rules, headers, bodies by
// method, and the mapping of every failure to ApiException.

#include "data/api_client.h"
#include "data/backend/session_seam.h"
#include "data/env.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

using Reply = ScriptedServer::Reply;

// A fresh ScriptedServer is made in init and deleted in cleanup, so scripted replies and recorded
// requests never carry over between slots or data rows. The globals ApiClient reads on every call
// (Env, SessionToken, timeout) are reset there as well.
class TestApiClient : public QObject
{
    Q_OBJECT

    ScriptedServer *m_server = nullptr;

    // Runs a call and returns the exception it raised; fails the test when none.
    template<typename F>
    ApiException failureOf(F &&start)
    {
        // start returns a task that zvtest::wait drives to its end. An ApiException escaping it is
        // the expected outcome and is returned by value so the caller can inspect status, message
        // and code.
        try {
            zvtest::wait(start());
        } catch (const ApiException &e) {
            return e;
        }
        // QFAIL expands to a return statement, so it is wrapped in a void lambda. The failure is
        // recorded and control then falls through to the placeholder below, which exists only to
        // satisfy the return type.
        [&] { QFAIL("expected an ApiException"); }();
        return ApiException(-1, QString());
    }

private Q_SLOTS:
    void init()
    {
        m_server = new ScriptedServer(this);
        // Every ApiClient call in the slot resolves its target against this URL, so all requests
        // land on the loopback server.
        Env::url = m_server->url();
        Env::anonKey = QStringLiteral("anon-key");
        // An empty provider means there is no session token. Requests then fall back to the anon
        // key, as headersSignedOutAndIn checks.
        SessionToken::setProvider({});
        // hangBecomesTimeout lowers the timeout to 150 ms; restoring the default here keeps that
        // from leaking into later slots.
        ApiClient::setTimeoutMs(ApiClient::kDefaultTimeoutMs);
    }
    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    // These rows pin how a success body becomes a QJsonValue. Empty and unparsable bodies give
    // null whatever the 2xx status, and any valid JSON passes through unchanged, a bare scalar
    // such as 42 included.
    void successBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // compact JSON of the result, "null" for none
        QTest::newRow("204 empty") << 204 << QByteArray() << QByteArray("null");
        QTest::newRow("200 empty") << 200 << QByteArray() << QByteArray("null");
        QTest::newRow("201 object") << 201 << QByteArray(R"({"id":"q1"})") << QByteArray(R"({"id":"q1"})");
        QTest::newRow("200 list") << 200 << QByteArray(R"([{"a":1}])") << QByteArray(R"([{"a":1}])");
        QTest::newRow("200 unparsable") << 200 << QByteArray("<html>ok</html>") << QByteArray("null");
        QTest::newRow("200 scalar") << 200 << QByteArray("42") << QByteArray("42");
    }
    void successBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        m_server->script({Reply{status, body}});
        const QJsonValue v = zvtest::wait(ApiClient::call(QStringLiteral("GET"), QStringLiteral("stats")));
        // The value is wrapped in a one-element array so that null and scalars can be serialised
        // at all. A null result therefore compares as "[null]" and the number as "[42]".
        const QByteArray got = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        QCOMPARE(got, "[" + expected + "]");
    }

    // These rows fix the message rule. A string "error" is used first, then a string "message",
    // otherwise "Erreur <status>". A non-string error is serialised compactly, as {"k":1} shows.
    // The code is kept only when it is a string, so code 7 gives none.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code"); // "<none>" for no code
        const QString none = QStringLiteral("<none>");
        QTest::newRow("400 error+code") << 400 << QByteArray(R"({"error":"Titre trop court","code":"validation"})")
                                        << "Titre trop court" << "validation";
        QTest::newRow("500 html") << 500 << QByteArray("<html><body>boom</body></html>") << "Erreur 500" << none;
        QTest::newRow("message only") << 422 << QByteArray(R"({"message":"Nope"})") << "Nope" << none;
        QTest::newRow("both null") << 409 << QByteArray(R"({"error":null,"message":null,"code":"doublon"})")
                                   << "Erreur 409" << "doublon";
        QTest::newRow("code not a string") << 403 << QByteArray(R"({"error":"Interdit","code":7})")
                                           << "Interdit" << none;
        QTest::newRow("error not a string") << 400 << QByteArray(R"({"error":{"k":1}})") << R"({"k":1})" << none;
        QTest::newRow("list body") << 502 << QByteArray(R"(["x"])") << "Erreur 502" << none;
        QTest::newRow("empty 404") << 404 << QByteArray() << "Erreur 404" << none;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        m_server->script({Reply{status, body}});
        const ApiException e = failureOf([] { return ApiClient::call(QStringLiteral("GET"), QStringLiteral("x")); });
        QCOMPARE(e.status, status);
        QCOMPARE(e.message, message);
        // value_or maps an absent code to the row's marker, so one comparison covers both the
        // coded and the uncoded rows.
        QCOMPARE(e.code.value_or(QStringLiteral("<none>")), code);
    }

    // Three phases run on one server, each reading the last recorded request: signed out with the
    // anon key, signed in with a token and a JSON body, then with neither a key nor a token.
    void headersSignedOutAndIn()
    {
        m_server->script({Reply{200, "{}"}});
        zvtest::wait(ApiClient::call(QStringLiteral("GET"), QStringLiteral("profile")));
        auto req = m_server->requests().last();
        QCOMPARE(req.header("authorization"), QByteArray("Bearer anon-key"));
        QCOMPARE(req.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(req.header("accept"), QByteArray("application/json"));
        // A GET without a body carries no content-type.
        QVERIFY(req.header("content-type").isEmpty());

        SessionToken::setProvider([] { return QStringLiteral("user-token"); });
        zvtest::wait(ApiClient::call(QStringLiteral("POST"), QStringLiteral("questions"),
                                       QJsonObject{{QStringLiteral("title"), QStringLiteral("T")}}));
        req = m_server->requests().last();
        QCOMPARE(req.header("authorization"), QByteArray("Bearer user-token"));
        QCOMPARE(req.header("content-type"), QByteArray("application/json"));
        QCOMPARE(req.body, QByteArray(R"({"title":"T"})"));

        // No key at all: neither apikey nor Authorization is sent.
        SessionToken::setProvider({});
        // This leaves nothing to authenticate with; init sets the key again for the next slot.
        Env::anonKey.clear();
        zvtest::wait(ApiClient::call(QStringLiteral("GET"), QStringLiteral("stats")));
        req = m_server->requests().last();
        QVERIFY(!req.headers.contains("apikey"));
        QVERIFY(!req.headers.contains("authorization"));
    }

    // GET and DELETE drop any body they are given, yet still send content-type when one was
    // passed. POST without a body sends nothing, while PUT without one sends "{}". Content-type
    // follows whether a body was given, not what went on the wire.
    void bodiesByMethod_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("contentType");
        QTest::newRow("GET ignores body") << "GET" << true << QByteArray() << true;
        QTest::newRow("DELETE ignores body") << "DELETE" << true << QByteArray() << true;
        QTest::newRow("POST no body") << "POST" << false << QByteArray() << false;
        QTest::newRow("POST body") << "POST" << true << QByteArray(R"({"a":1})") << true;
        QTest::newRow("PUT no body sends {}") << "PUT" << false << QByteArray("{}") << false;
        QTest::newRow("PUT body") << "PUT" << true << QByteArray(R"({"a":1})") << true;
    }
    void bodiesByMethod()
    {
        QFETCH(QString, method);
        QFETCH(bool, withBody);
        QFETCH(QByteArray, sent);
        QFETCH(bool, contentType);
        m_server->script({Reply{204}});
        std::optional<QJsonValue> body;
        if (withBody)
            body = QJsonObject{{QStringLiteral("a"), 1}};
        zvtest::wait(ApiClient::call(method, QStringLiteral("notifications/read"), body));
        const auto req = m_server->requests().last();
        QCOMPARE(QString::fromLatin1(req.method), method);
        QCOMPARE(req.body, sent);
        QCOMPARE(!req.header("content-type").isEmpty(), contentType);
    }

    // The expected targets fix parameter order and encoding. Empty filters and offset 0 are left
    // out, and values are percent-encoded as UTF-8, e.g. "c++ & go" becomes c%2B%2B%20%26%20go.
    // Path ids also encode slash and space, so "a/b c" becomes a%2Fb%20c.
    void urlsAndQueries_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("questions, empty q, offset 0") << 0 << QByteArray("/functions/v1/api/questions?sort=new&limit=20");
        QTest::newRow("questions, all filters") << 1
            << QByteArray("/functions/v1/api/questions?q=c%2B%2B%20%26%20go&tag=web&country=S%C3%A9n%C3%A9gal&sort=top&limit=10&offset=10");
        QTest::newRow("listings") << 2 << QByteArray("/functions/v1/api/listings?section=mentor&limit=30");
        QTest::newRow("projects default") << 3 << QByteArray("/functions/v1/api/projects?limit=30");
        QTest::newRow("contributors") << 4 << QByteArray("/functions/v1/api/contributors?limit=5");
        QTest::newRow("profile encoded") << 5 << QByteArray("/functions/v1/api/profile/a%2Fb%20c");
        QTest::newRow("question id") << 6 << QByteArray("/functions/v1/api/questions/42");
        QTest::newRow("space slug") << 7 << QByteArray("/functions/v1/api/spaces/pays-senegal");
        QTest::newRow("account delete") << 8 << QByteArray("/functions/v1/api/account");
    }
    void urlsAndQueries()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, target);
        m_server->script({Reply{200, "[]"}});
        // Each row picks one ApiClient helper by index. The helpers called without arguments show
        // their defaults: projects asks for limit 30 and contributors for 5.
        switch (which) {
        case 0: zvtest::wait(ApiClient::questions({}, {}, {}, QStringLiteral("new"), 20, 0)); break;
        case 1: zvtest::wait(ApiClient::questions(QStringLiteral("c++ & go"), QStringLiteral("web"),
                                                    QStringLiteral("Sénégal"), QStringLiteral("top"), 10, 10)); break;
        case 2: zvtest::wait(ApiClient::listings(QStringLiteral("mentor"), {}, {}, 30)); break;
        case 3: zvtest::wait(ApiClient::projects()); break;
        case 4: zvtest::wait(ApiClient::contributors()); break;
        case 5: zvtest::wait(ApiClient::publicProfile(QStringLiteral("a/b c"))); break;
        case 6: zvtest::wait(ApiClient::question(QStringLiteral("42"))); break;
        case 7: zvtest::wait(ApiClient::space(QStringLiteral("pays-senegal"))); break;
        case 8: zvtest::wait(ApiClient::deleteAccount()); break;
        }
        QCOMPARE(m_server->requests().last().target, target);
        // Only the account row also checks the method, because deleteAccount must go out as
        // DELETE.
        if (which == 8)
            QCOMPARE(m_server->requests().last().method, QByteArray("DELETE"));
    }

    void hangBecomesTimeout()
    {
        ApiClient::setTimeoutMs(150);
        // hang keeps the connection open without ever answering. With the 150 ms timeout the call
        // fails with status 0, message "timeout" and no code.
        m_server->script({Reply{.hang = true}});
        const ApiException e = failureOf([] { return ApiClient::stats(); });
        QCOMPARE(e.status, 0);
        QCOMPARE(e.message, QStringLiteral("timeout"));
        QVERIFY(!e.code);
    }

    void connectionRefusedAndClosed()
    {
        // A port nobody listens on: take a free one and close it again.
        QTcpServer probe;
        // Port 0 lets the system pick a free port. Closing the listener right away leaves a port
        // with nobody on it, so the connection is refused. Status 0 marks failures where no HTTP
        // answer came back.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        Env::url = QStringLiteral("http://127.0.0.1:%1").arg(port);
        ApiException e = failureOf([] { return ApiClient::stats(); });
        QCOMPARE(e.status, 0);
        QVERIFY2(e.message.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(e.message));
        QVERIFY(!e.code);

        Env::url = m_server->url();
        // close drops the connection without a reply. The message text varies here, so it is only
        // checked to be non-empty.
        m_server->script({Reply{.close = true}});
        e = failureOf([] { return ApiClient::stats(); });
        QCOMPARE(e.status, 0);
        QVERIFY(!e.message.isEmpty());
    }

    void refusedTokenRenewedOnce()
    {
        QString token = QStringLiteral("old");
        int renewals = 0;
        // The provider and the renewer share token by reference, so a renewal changes what the
        // next request sends.
        SessionToken::setProvider([&token] { return token; });
        SessionToken::setRenewer([&token, &renewals](QString used) -> QCoro::Task<bool> {
            ++renewals;
            token = used + QStringLiteral("-new");
            co_return true;
        });
        // Only "Bearer old-new" is accepted. The first request gets 401, the renewer receives the
        // token it used ("old") and turns it into "old-new", and the retry succeeds: two requests
        // in all, one renewal.
        m_server->handler([](const ScriptedServer::Request &r) {
            return r.header("authorization") == "Bearer old-new" ? Reply{200, R"({"ok":1})"}
                                                                  : Reply{401, R"({"error":"expired"})"};
        });
        const QJsonValue v = zvtest::wait(ApiClient::stats());
        QCOMPARE(v.toObject().value(QStringLiteral("ok")).toInt(), 1);
        QCOMPARE(renewals, 1);
        QCOMPARE(m_server->requests().size(), 2);

        // Still refused after renewal: one retry only, and the 401 reaches the caller.
        m_server->handler([](const ScriptedServer::Request &) { return Reply{401, "{}"}; });
        // Every request is now refused. This call's single renewal raises the count to 2, and the
        // second 401 is thrown rather than retried again.
        const ApiException e = failureOf([] { return ApiClient::stats(); });
        QCOMPARE(e.status, 401);
        QCOMPARE(renewals, 2);
        // The renewer captures locals of this slot by reference, so it is removed before they go
        // out of scope.
        SessionToken::setRenewer({});
    }

    void constantsAndShapes()
    {
        // Timeout failures carry status 0, and a full queue is reported with message "queue_full"
        // and code "file_pleine".
        QCOMPARE(ApiException::timeout().status, 0);
        QCOMPARE(ApiException::queueFull().message, QStringLiteral("queue_full"));
        QCOMPARE(ApiException::queueFull().code.value(), QStringLiteral("file_pleine"));

        const QJsonArray list{QJsonObject{{QStringLiteral("id"), 1}}};
        QCOMPARE(ApiClient::_list(list).size(), 1);
        // _list accepts only an array of objects, and _map only an object. Null, an array of
        // numbers, or an array given to _map all throw JsonShapeError.
        QVERIFY_THROWS_EXCEPTION(JsonShapeError, ApiClient::_list(QJsonValue()));
        QVERIFY_THROWS_EXCEPTION(JsonShapeError, ApiClient::_list(QJsonArray{1, 2}));
        QVERIFY_THROWS_EXCEPTION(JsonShapeError, ApiClient::_map(list));
        QCOMPARE(ApiClient::_map(QJsonObject{{QStringLiteral("a"), 1}}).value(QStringLiteral("a")).toInt(), 1);
    }
};

// This provides the QCoreApplication event loop that the coroutines, timers and sockets run on.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
