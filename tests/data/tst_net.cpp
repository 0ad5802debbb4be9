// The outbox against a scripted loopback server (precise statuses, hangs past the time-out),
// a kill test of its crash safety, and an end-to-end run against the local backend.

#include "data/api_client.h"
#include "data/backend/session_seam.h"
#include "data/env.h"
#include "data/http.h"
#include "data/net.h"
#include "data/prefs.h"
#include "data/wall_clock.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#ifdef ZV_HAVE_TEST_SERVER
#include "support/test_server.h"
#endif

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using Reply = ScriptedServer::Reply;

namespace {
// Tests Net's outbox, which sends writes through the API client and, when the server can't be
// reached, stores them as JSON records under Net::kOutboxKey in Prefs to replay in queuing order
// with their idempotency keys. init opens a fresh Prefs file, points Env at a ScriptedServer and
// fixes the member, the connectivity and the clock through seams; cleanup waits for any replay and
// then undoes it all. Helpers seed records, queue writes against a 503, and list the paths and
// keys the server saw. A child process killed mid-loop tests the store's survival, and two slots
// run end to end when a local server is built.
constexpr qint64 kDayMs = 86400000;

// Builds a record in the stored shape: an id that doubles as the idempotency key, the method, the
// path relative to the API, the data, the owning member's uid, and the queuing time ts in
// milliseconds.
QJsonObject record(const QString &id, const QString &uid, qint64 ts,
                   const QString &path = QStringLiteral("answers"))
{
    return QJsonObject{{"id", id},     {"method", "POST"},
                       {"path", path}, {"data", QJsonObject{{"body", id}}},
                       {"uid", uid},   {"ts", ts}};
}

// Writes the records straight into Prefs as one compact JSON array, bypassing Net, so a slot can
// start with any queue, including other members' records or old ones.
void seed(const QList<QJsonObject> &records)
{
    QJsonArray arr;
    for (const QJsonObject &r : records)
        arr.append(r);
    QVERIFY(Prefs::setString(Net::kOutboxKey,
                             QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact))));
}

// The ids in stored order, so the order of the queue can be compared.
QStringList idsOf(const QList<QJsonObject> &records)
{
    QStringList out;
    for (const QJsonObject &r : records)
        out.append(r.value(QStringLiteral("id")).toString());
    return out;
}
// A loopback relay in front of the real server that can lose answers: the request reaches the
// server (which commits it) but the answer is dropped, as on a link that fails at that moment.
class LossyRelay : public QObject
{
public:
    // Listens on any free loopback port. upstream is the port of the real server.
    explicit LossyRelay(quint16 upstream) : m_upstream(upstream)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // While true, answers are swallowed. The test sets it to false before the replay.
    bool loseAnswers = true;
    QList<QByteArray> lostStatusLines; // first line of every answer dropped

private:
    void accept()
    {
        // Each client gets its own upstream socket, parented to the client so both go away
        // together. Request bytes are forwarded as they arrive.
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            client->setParent(this);
            auto *up = new QTcpSocket(client);
            up->connectToHost(QHostAddress::LocalHost, m_upstream);
            QObject::connect(client, &QTcpSocket::readyRead, up,
                             [client, up] { up->write(client->readAll()); });
            // Only a chunk that starts with a status line is recorded, which is the start of an
            // answer. Later chunks of the same answer are dropped without a record.
            QObject::connect(up, &QTcpSocket::readyRead, client, [this, client, up] {
                const QByteArray data = up->readAll();
                if (!loseAnswers) {
                    client->write(data);
                } else if (data.startsWith("HTTP/")) {
                    lostStatusLines.append(data.left(data.indexOf('\r')));
                }
            });
            // The client socket deletes itself once it is disconnected, and the upstream closing
            // also closes the client connection.
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(up, &QTcpSocket::disconnected, client,
                             &QTcpSocket::disconnectFromHost);
        }
    }

    QTcpServer m_server;
    quint16 m_upstream;
};
} // namespace

class TestNet : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // m_uid is what Net's member source returns, and m_now is the wall-clock time Net reads, in
    // milliseconds.
    ScriptedServer *m_server = nullptr;
    QString m_uid;
    qint64 m_now = 0;

    QString dbPath() const { return m_dir->filePath(QStringLiteral("prefs.sqlite")); }

    // Sends one write through Net and waits for it. The default body and method make a write that
    // can be queued.
    SendResult send(const QString &path, std::optional<QJsonValue> body = QJsonObject{{"b", 1}},
                    const QString &method = QStringLiteral("POST"))
    {
        return zvtest::wait(Net::send(method, path, std::move(body)));
    }

    // Returns the ApiException that a send throws.
    ApiException sendFailure(const QString &path, const QString &method = QStringLiteral("POST"))
    {
        try {
            zvtest::wait(Net::send(method, path, QJsonObject{{"b", 1}}));
        } catch (const ApiException &e) {
            return e;
        }
        // QFAIL returns from the function it is used in, so it runs inside a lambda, which lets
        // this helper still return a value. The failure is recorded all the same.
        [] { QFAIL("expected an ApiException"); }();
        return ApiException(-1, QString());
    }

    // Queues one write per path while the server answers 503; returns their ids in order.
    QStringList queueOffline(const QStringList &paths)
    {
        // One scripted 503 answers every send below, since the server keeps repeating its last
        // scripted reply.
        m_server->script({Reply{503, R"({"error":"down"})"}});
        QStringList ids;
        for (const QString &p : paths) {
            const SendResult r = send(p);
            // A send that got through means the 503 wasn't honoured. The empty list then fails the
            // caller's size check.
            if (r.sent)
                return {};
            // The record's id is the idempotency key that the failed attempt carried.
            ids.append(QString::fromUtf8(m_server->requests().last().header("idempotency-key")));
        }
        // Forgets the queuing requests so that later checks see only the replay.
        m_server->clear();
        return ids;
    }

    QStringList keysSeen() const
    {
        QStringList out;
        for (const auto &r : m_server->requests())
            out.append(QString::fromUtf8(r.header("idempotency-key")));
        return out;
    }

#ifdef ZV_HAVE_TEST_SERVER
    // Starts the local backend and signs a new member up on it; the member's id becomes the
    // outbox's member and the access token the REST client's.
    bool startServerWithMember(zvtest::TestServer &server)
    {
        // Prints the server's error and its log when it fails to start.
        if (!server.start()) {
            qWarning("%s\n%s", qPrintable(server.errorString()), qPrintable(server.log()));
            return false;
        }
        // Env is set before the sign-up so that the REST client and the outbox both target the
        // local server.
        Env::url = server.url();
        Env::anonKey = server.anonKey();
        QNetworkRequest req(QUrl(server.url() + QStringLiteral("/auth/v1/signup")));
        req.setRawHeader("apikey", server.anonKey().toUtf8());
        req.setRawHeader("Content-Type", "application/json");
        const QJsonObject body{{"email", "awa@example.org"},
                               {"password", "Baobab-Dakar-2025!"},
                               { "data",
                                 QJsonObject {
                                     { "username",
                                       "awa_dev" }
                                 } }};
        const Http::Response res = zvtest::wait(
            Http::send(req, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), 10000));
        const QJsonObject session = QJsonDocument::fromJson(res.body).object();
        const QString token = session.value(QStringLiteral("access_token")).toString();
        m_uid =
            session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        if (!res.ok() || token.isEmpty() || m_uid.isEmpty()) {
            qWarning("sign-up failed: %d %s", res.status, res.body.constData());
            return false;
        }
        // From here on the outbox sends with this member's access token.
        SessionToken::setProvider([token] { return token; });
        return true;
    }

    // The titles of the server's questions, oldest first.
    static QStringList serverTitles()
    {
        const QJsonValue list = zvtest::wait(
            ApiClient::call(QStringLiteral("GET"), QStringLiteral("questions"), std::nullopt,
                            ApiClient::Query{{QStringLiteral("sort"), QStringLiteral("new")},
                                             { QStringLiteral("limit"),
                                               QStringLiteral("50") }}));
        QList<QJsonObject> rows = ApiClient::_list(list);
        // Sorted by ascending numeric id, the order the end-to-end test compares with its queuing
        // order.
        std::sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("id")).toInteger() <
                   b.value(QStringLiteral("id")).toInteger();
        });
        QStringList titles;
        for (const QJsonObject &r : rows)
            titles.append(r.value(QStringLiteral("title")).toString());
        return titles;
    }

    static QJsonObject question(const QString &title)
    {
        return QJsonObject{
            {"title", title},
            {"body", QStringLiteral("Détails suffisants pour la question : ") + title},
            { "tags",
              QJsonArray {
                  "flutter",
                  "sqlite"
              } }};
    }
#endif

    QStringList pathsSeen() const
    {
        QStringList out;
        for (const auto &r : m_server->requests())
            out.append(QString::fromUtf8(r.path()));
        return out;
    }

private Q_SLOTS:
    // Gives each slot a fresh Prefs file. The 300 ms time-out makes hangs quick, connectivity
    // reports wifi, the clock stays frozen at m_now, and the refresh settle time is cut to 20 ms.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        QVERIFY(Prefs::open(dbPath()));
        m_server = new ScriptedServer(this);
        Env::url = m_server->url();
        Env::anonKey = QStringLiteral("anon-key");
        // No session token provider, so requests go out without a token unless a slot sets one.
        SessionToken::setProvider({});
        ApiClient::setTimeoutMs(300);
        m_uid = QStringLiteral("member-a");
        Net::setMemberSource([this] { return m_uid; });
        Net::setConnectivityProbe([] { return QStringList{QStringLiteral("wifi")}; });
        // _reset clears the outbox's state in memory once the new Prefs file is open.
        Net::_reset();
        m_now = 1'700'000'000'000;
        WallClock::setSource([this] { return m_now; });
        Refresh::setSettleMs(20);
    }
    void cleanup()
    {
        // Waits for any running replay before anything is torn down, since the replay would write
        // into the Prefs file that is about to close.
        QTRY_VERIFY(!Net::_flushing());
        Net::_reset();
        Net::setConnectivityProbe({});
        WallClock::setSource({});
        Refresh::setSettleMs(Refresh::kSettleMs);
        delete m_server;
        m_server = nullptr;
        Prefs::close();
        delete m_dir;
        m_dir = nullptr;
    }

    // Checks 2000 uuids against the version 4 layout: the version digit 4 and, at index 19, a
    // variant digit among 8, 9, a and b.
    void uuidsAreVersion4()
    {
        static const QRegularExpression shape(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        QSet<QChar> variants;
        for (int i = 0; i < 2000; ++i) {
            const QString u = Net::uuid();
            QVERIFY2(shape.match(u).hasMatch(), qPrintable(u));
            seen.insert(u);
            variants.insert(u.at(19));
        }
        // No duplicate occurs among the 2000.
        QCOMPARE(seen.size(), 2000);
        QCOMPARE(variants.size(), 4); // all of 8, 9, a, b occur: the other bits stay random
    }

    void sendReachesServer()
    {
        // Starts offline, to show that a successful send sets online back to true.
        Net::online.set(false);
        m_server->script({Reply{201, R"({"id":"q1"})"}});
        const SendResult r = send(QStringLiteral("questions"), QJsonObject{{"title", "T"}});
        QVERIFY(r.sent);
        QCOMPARE(r.body, QJsonValue(QJsonObject{{"id", "q1"}}));
        QVERIFY(Net::online.get());
        QCOMPARE(m_server->requests().size(), 1);
        const auto req = m_server->requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        // The relative path is sent under /functions/v1/api/, with the body as compact JSON.
        QCOMPARE(req.path(), QByteArray("/functions/v1/api/questions"));
        QCOMPARE(req.body, QByteArray(R"({"title":"T"})"));
        // The idempotency key is a 36-character uuid, and a delivered write leaves the outbox
        // empty.
        QCOMPARE(req.header("idempotency-key").size(), 36);
        QVERIFY(Net::_all().isEmpty());
    }

    // No answer, time-out, 502/503/504: the write is queued, on disk before send returns.
    void unreachableWriteIsQueued_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("close");
        QTest::newRow("503") << 503 << false << false;
        QTest::newRow("502") << 502 << false << false;
        QTest::newRow("504") << 504 << false << false;
        QTest::newRow("time-out") << 200 << true << false;
        QTest::newRow("connection closed") << 200 << false << true;
    }
    // Each row scripts one failure: a gateway status, a hang past the 300 ms time-out, or a closed
    // connection. The HTML body has to be handled without breaking the queuing.
    void unreachableWriteIsQueued()
    {
        QFETCH(int, status);
        QFETCH(bool, hang);
        QFETCH(bool, close);
        Reply reply{status, "<html>Bad gateway</html>", "text/html"};
        reply.hang = hang;
        reply.close = close;
        m_server->script({reply});
        // The method is passed in lower case and stored in upper case.
        const SendResult r = send(QStringLiteral("questions/q9"), QJsonObject{{"title", "Titre"}},
                                  QStringLiteral("put"));
        QVERIFY(!r.sent);
        QVERIFY(r.body.isNull());
        QVERIFY(!Net::online.get());
        // pending counts the current member's queued records.
        QCOMPARE(Net::pending.get(), 1);

        // Read it back from the file, not from memory.
        Prefs::close();
        QVERIFY(Prefs::open(dbPath()));
        const QList<QJsonObject> all = Net::_all();
        QCOMPARE(all.size(), 1);
        // The stored record: an id equal to the idempotency key already sent, the upper-cased
        // method, the path as given, the body as data, the member, and the frozen clock as ts.
        const QJsonObject expected{
            {"id", QString::fromUtf8(m_server->requests().first().header("idempotency-key"))},
            {"method", "PUT"},
            {"path", "questions/q9"},
            {"data", QJsonObject{{"title", "Titre"}}},
            {"uid", "member-a"},
            {"ts", m_now}};
        QCOMPARE(all.first(), expected);
    }

    void refusalIsNotQueued_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    // Statuses other than 502, 503 and 504 are refusals. They are thrown with the server's error
    // text as the message and are not queued, and the server still counts as reachable.
    void refusalIsNotQueued()
    {
        QFETCH(int, status);
        m_server->script({Reply{status, R"({"error":"Non","code":"refus"})"}});
        const ApiException e = sendFailure(QStringLiteral("questions"));
        QCOMPARE(e.status, status);
        QCOMPARE(e.message, QStringLiteral("Non"));
        QVERIFY(Net::online.get());
        QVERIFY(Net::_all().isEmpty());
        QCOMPARE(Net::pending.get(), 0);
    }

    void unreachableButNotQueueable_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("method");
        QTest::newRow("signed out") << QString() << "POST";
        QTest::newRow("a read") << "member-a"
                                << "GET";
    }
    // A 503 is still thrown when the write can't be queued: with no member, or for a GET.
    void unreachableButNotQueueable()
    {
        QFETCH(QString, uid);
        QFETCH(QString, method);
        m_uid = uid;
        m_server->script({Reply{503, R"({"error":"down"})"}});
        const ApiException e = sendFailure(QStringLiteral("questions"), method);
        QCOMPARE(e.status, 503);
        QVERIFY(Net::_all().isEmpty());
    }

    // The disk refuses the record: the write is reported failed, not queued.
    void unsavedWriteIsNotReportedQueued()
    {
        // With Prefs closed the record can't be written, so the 503 is thrown instead of the write
        // being reported queued.
        Prefs::close();
        m_server->script({Reply{503, R"({"error":"down"})"}});
        const ApiException e = sendFailure(QStringLiteral("questions"));
        QCOMPARE(e.status, 503);
        QVERIFY(Net::_all().isEmpty());
        QCOMPARE(Net::pending.get(), 0);
    }

    // Fills member A's queue up to the cap directly and adds one record of member B.
    void queueFullPerMember()
    {
        QList<QJsonObject> records;
        for (int i = 0; i < Net::kMaxQueuedPerMember; ++i)
            records.append(record(QStringLiteral("a%1").arg(i), QStringLiteral("member-a"), m_now));
        records.append(record(QStringLiteral("b0"), QStringLiteral("member-b"), m_now));
        seed(records);

        m_server->script({Reply{503, R"({"error":"down"})"}});
        const ApiException full = sendFailure(QStringLiteral("questions"));
        // A full queue is thrown as status 0 with its own message and code. The 51 stored records
        // are A's 50 plus B's one, which puts kMaxQueuedPerMember at 50.
        QCOMPARE(full.status, 0);
        QCOMPARE(full.message, QStringLiteral("queue_full"));
        QCOMPARE(full.code, std::optional(QStringLiteral("file_pleine")));
        QCOMPARE(Net::_all().size(), 51);

        // The cap is per member.
        m_uid = QStringLiteral("member-b");
        QVERIFY(!send(QStringLiteral("questions")).sent);
        // B's new record is queued, and pending counts only the current member's two.
        QCOMPARE(Net::pending.get(), 2);

        // A write that reaches the server still succeeds, and the success resumes the replay.
        m_uid = QStringLiteral("member-a");
        m_server->script({Reply{201, R"({"id":"q2"})"}});
        // This send succeeds, and the success starts a replay of A's 50 records.
        QVERIFY(send(QStringLiteral("questions")).sent);
        QTRY_COMPARE(Net::pending.get(), 0);
        QTRY_VERIFY(!Net::_flushing());
        // One refused 503, B's queued 503, the successful send, then 50 replays. B's records are
        // not replayed while A is the member.
        QCOMPARE(m_server->requests().size(), 1 + 1 + 1 + 50);
        QCOMPARE(Net::_all().size(), 2); // member B's two remain
    }

    // Three queued writes; the first replay answer varies, the others succeed.
    void replay_data()
    {
        QTest::addColumn<int>("first");     // status of the first answer, 0 for a hang
        QTest::addColumn<int>("requests");  // requests the replay makes
        QTest::addColumn<int>("remaining"); // records left
        QTest::addColumn<QStringList>("rejected");
        QTest::addColumn<int>("synced");
        QTest::addColumn<bool>("online");
        const QStringList old{QStringLiteral("old")};
        QTest::newRow("all sent") << 201 << 3 << 0 << old << 1 << true;
        QTest::newRow("401 stops, keeps all") << 401 << 1 << 3 << old << 0 << true;
        QTest::newRow("403 drops one, goes on")
            << 403 << 3 << 0 << (old + QStringList{"Interdit"}) << 1 << true;
        QTest::newRow("500 drops one, goes on")
            << 500 << 3 << 0 << (old + QStringList{"Interdit"}) << 1 << true;
        QTest::newRow("503 stops offline") << 503 << 1 << 3 << old << 0 << false;
        QTest::newRow("time-out stops offline") << 0 << 1 << 3 << old << 0 << false;
    }
    // 401 stops the replay and keeps everything. 403 and 500 drop the first record, append the
    // server's error text to rejected and go on. 503 and a hang stop the replay and mark the
    // client offline. synced moves once per replay that delivered something.
    void replay()
    {
        QFETCH(int, first);
        QFETCH(int, requests);
        QFETCH(int, remaining);
        QFETCH(QStringList, rejected);
        QFETCH(int, synced);
        QFETCH(bool, online);
        const QStringList paths{"answers/1", "answers/2", "answers/3"};
        const QStringList ids = queueOffline(paths);
        QCOMPARE(ids.size(), 3);
        Net::online.set(true);
        // rejected starts with an older entry, to show that new entries are appended.
        Net::rejected.set({QStringLiteral("old")});

        // A first status of 0 turns the first answer into a hang past the time-out.
        Reply firstReply{first, R"({"error":"Interdit"})"};
        firstReply.hang = first == 0;
        m_server->script({firstReply, Reply{201, "{}"}});
        zvtest::wait(Net::flush());

        QCOMPARE(m_server->requests().size(), requests);
        QCOMPARE(pathsSeen(), QStringList(QStringList{"/functions/v1/api/answers/1",
                                                      "/functions/v1/api/answers/2",
                                                      "/functions/v1/api/answers/3"}
                                              .mid(0, requests)));
        QCOMPARE(keysSeen(), ids.mid(0, requests)); // each replay carries its record's key
        // The records left are the last `remaining` ones, still in queuing order.
        QCOMPARE(idsOf(Net::_all()), ids.mid(3 - remaining));
        QCOMPARE(Net::pending.get(), remaining);
        QCOMPARE(Net::rejected.get(), rejected);
        QCOMPARE(Net::synced.get(), synced);
        QCOMPARE(Net::online.get(), online);
    }

    // A replay cut by a 503 resumes on the next success anywhere or on connectivity.
    void interruptedReplayResumes_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("a successful request") << "request" << true;
        QTest::newRow("connectivity back") << "connectivity" << true;
        QTest::newRow("connectivity still none") << "none" << false;
    }
    // The replay below delivers the first record, then a 503 stops it with two records left and
    // marks the client offline.
    void interruptedReplayResumes()
    {
        QFETCH(QString, by);
        QFETCH(bool, resumes);
        const QStringList ids = queueOffline({"answers/1", "answers/2", "answers/3"});
        m_server->script({Reply{201, "{}"}, Reply{503, "{}"}});
        zvtest::wait(Net::flush());
        QCOMPARE(idsOf(Net::_all()), ids.mid(1));
        QCOMPARE(Net::synced.get(), 1);
        QVERIFY(!Net::online.get());

        m_server->clear();
        m_server->script({Reply{201, "{}"}});
        // Three triggers: a new successful send, a report with a connection, or a report that
        // includes none, which counts as no connection.
        if (by == QLatin1String("request"))
            QVERIFY(send(QStringLiteral("votes")).sent);
        else if (by == QLatin1String("connectivity"))
            Net::onConnectivity({QStringLiteral("ethernet")});
        else
            Net::onConnectivity({QStringLiteral("wifi"), QStringLiteral("none")});
        QTRY_VERIFY(!Net::_flushing());
        if (!resumes) {
            QVERIFY(m_server->requests().isEmpty());
            QCOMPARE(Net::_all().size(), 2);
            return;
        }
        QTRY_COMPARE(Net::pending.get(), 0);
        QCOMPARE(Net::synced.get(), 2);
        // After a request, the first key seen is that send's own; the replayed keys follow in
        // queue order.
        const QStringList replayed = keysSeen().mid(by == QLatin1String("request") ? 1 : 0);
        QCOMPARE(replayed, ids.mid(1));
    }

    // Net::start runs first, so each onAuthChanged reloads pending for the member now signed in.
    void membersSeeOnlyTheirQueue()
    {
        zvtest::wait(Net::start());
        const QStringList mineA = queueOffline({"answers/a"});
        QCOMPARE(Net::pending.get(), 1);

        // Signed out, pending falls to 0, while A's record stays stored.
        m_uid.clear();
        Net::onAuthChanged();
        QCOMPARE(Net::pending.get(), 0);

        Net::online.set(true);
        m_server->script({Reply{201, "{}"}});
        m_uid = QStringLiteral("member-b");
        Net::onAuthChanged(); // B's replay runs: it must not send A's record
        QTRY_VERIFY(!Net::_flushing());
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(Net::pending.get(), 0);
        const QStringList mineB = queueOffline({"answers/b"});
        QCOMPARE(Net::pending.get(), 1);

        Net::online.set(true);
        m_server->script({Reply{201, "{}"}});
        m_uid = QStringLiteral("member-a");
        Net::onAuthChanged();
        // Right after switching back to A, pending already shows A's record, before the replay
        // delivers it.
        QCOMPARE(Net::pending.get(), 1);
        QTRY_COMPARE(Net::pending.get(), 0);
        QCOMPARE(keysSeen(), mineA);
        QCOMPARE(idsOf(Net::_all()), mineB);
    }

    void startPurgesAndReadsConnectivity_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("online");
        QTest::newRow("wifi") << QStringList{"wifi"} << true;
        QTest::newRow("wifi and none") << QStringList{"wifi", "none"} << false;
        QTest::newRow("none") << QStringList{"none"} << false;
        QTest::newRow("nothing reported") << QStringList{} << true;
    }
    // start drops, for every member, the records older than the cutoff, which lies between 6 and 8
    // days, and the records without ts, so only 6-days survives. online is false whenever a kind
    // is none, and true for an empty list.
    void startPurgesAndReadsConnectivity()
    {
        QFETCH(QStringList, kinds);
        QFETCH(bool, online);
        QJsonObject noTs = record(QStringLiteral("no-ts"), m_uid, 0);
        noTs.remove(QStringLiteral("ts"));
        seed({record(QStringLiteral("8-days"), m_uid, m_now - 8 * kDayMs), noTs,
              record(QStringLiteral("6-days"), m_uid, m_now - 6 * kDayMs),
              record(QStringLiteral("other-8-days"), QStringLiteral("member-b"),
                     m_now - 8 * kDayMs)});
        Net::setConnectivityProbe([kinds] { return kinds; });
        m_server->script({Reply{201, "{}"}});

        zvtest::wait(Net::start());
        QCOMPARE(Net::online.get(), online);
        if (online) {
            QTRY_COMPARE(Net::pending.get(), 0);
        } else {
            QCOMPARE(idsOf(Net::_all()), QStringList{"6-days"});
            QCOMPARE(Net::pending.get(), 1);
            // Waiting 50 ms shows that no replay starts while offline.
            QTest::qWait(50);
            QVERIFY(m_server->requests().isEmpty());
            // The monitor reports a connection: the replay starts.
            Net::onConnectivity({QStringLiteral("ethernet")});
            QTRY_COMPARE(Net::pending.get(), 0);
        }
        // Only the surviving record was ever sent.
        QCOMPARE(keysSeen(), QStringList{"6-days"});
        // The purge reached the disk.
        Prefs::close();
        QVERIFY(Prefs::open(dbPath()));
        QVERIFY(Net::_all().isEmpty());
    }

    // A second flush during a running one returns at once and sends nothing. The hanging request
    // then times out and the record stays queued.
    void replaysNeverOverlap()
    {
        const QStringList ids = queueOffline({"answers/1"});
        Reply hang;
        hang.hang = true;
        m_server->script({hang});
        QCoro::Task<> first = Net::flush();
        QVERIFY(Net::_flushing());
        QCoro::Task<> second = Net::flush();
        QVERIFY(second.isReady()); // returned at once
        zvtest::wait(std::move(first));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(idsOf(Net::_all()), ids);
    }

    // Text that isn't JSON counts as an empty outbox and is replaced when the next write is
    // queued.
    void damagedOutbox()
    {
        Prefs::setString(Net::kOutboxKey, QStringLiteral("{not json"));
        zvtest::wait(Net::start());
        QCOMPARE(Net::pending.get(), 0);
        QVERIFY(Net::_all().isEmpty());
        const QStringList ids = queueOffline({"answers/1"});
        QCOMPARE(idsOf(Net::_all()), ids); // the unreadable text was overwritten

        // Records that can never be sent are refused on replay and do not block the queue.
        QJsonObject getRecord = record(QStringLiteral("bad-method"), m_uid, m_now);
        getRecord.insert(QStringLiteral("method"), QStringLiteral("GET"));
        QJsonObject noPath = record(QStringLiteral("no-path"), m_uid, m_now);
        noPath.remove(QStringLiteral("path"));
        // The bare number, the GET record and the record without a path produce two invalid_record
        // entries in rejected. Only good is sent, and the outbox ends as an empty array.
        QJsonArray arr{7, getRecord, noPath, record(QStringLiteral("good"), m_uid, m_now)};
        Prefs::setString(Net::kOutboxKey, QString::fromUtf8(QJsonDocument(arr).toJson()));
        m_server->script({Reply{201, "{}"}});
        zvtest::wait(Net::flush());
        QCOMPARE(keysSeen(), QStringList{"good"});
        QCOMPARE(Net::rejected.get(), QStringList({"invalid_record", "invalid_record"}));
        QVERIFY(Net::_all().isEmpty());
        QCOMPARE(Prefs::getString(Net::kOutboxKey), std::optional(QStringLiteral("[]")));
    }

    // dropFor removes one member's records, on disk as well. pending reads 0 because A, the
    // current member, has none left.
    void dropFor()
    {
        seed({record(QStringLiteral("a1"), QStringLiteral("member-a"), m_now),
              record(QStringLiteral("b1"), QStringLiteral("member-b"), m_now),
              record(QStringLiteral("a2"), QStringLiteral("member-a"), m_now)});
        zvtest::wait(Net::dropFor(QStringLiteral("member-a")));
        QCOMPARE(idsOf(Net::_all()), QStringList{"b1"});
        QCOMPARE(Net::pending.get(), 0);
        Prefs::close();
        QVERIFY(Prefs::open(dbPath()));
        QCOMPARE(idsOf(Net::_all()), QStringList{"b1"});
    }

    // Refresh::run sets force, replays the outbox and then ticks. The listener captures the state
    // at the moment of the tick.
    void refreshRun()
    {
        queueOffline({"answers/1"});
        m_server->script({Reply{201, "{}"}});
        bool forcedAtTick = false;
        int sentAtTick = -1;
        QObject context;
        Refresh::tick.listen(&context, [&] {
            forcedAtTick = Refresh::force;
            sentAtTick = int(m_server->requests().size());
        });
        const int before = Refresh::tick.get();
        QCoro::Task<> run = Refresh::run();
        QVERIFY(Refresh::force);
        zvtest::wait(std::move(run));
        QCOMPARE(Refresh::tick.get(), before + 1);
        QVERIFY(forcedAtTick);
        QCOMPARE(sentAtTick, 1); // the outbox was replayed before the lists reload
        QVERIFY(!Refresh::force);
        QCOMPARE(Net::pending.get(), 0);
    }

    // A child queues and replays in a loop and is killed at random moments; after each kill the
    // store opens cleanly and every write it reported queued and never delivered is there.
    void killedAtAnyMoment()
    {
        // The child program's path, given as a build-time macro. Its output is read below: "Q id"
        // once a write is queued and "S id" once it is delivered.
        const QString child = QStringLiteral(ZV_OUTBOX_CHILD);
        QVERIFY2(QFileInfo::exists(child), qPrintable(child));
        // Closed here so that only the child holds the file while it runs.
        Prefs::close();
        QSet<QString> queued;
        QSet<QString> delivered;
        int kills = 0;
        for (int round = 0; round < 15; ++round) {
            QProcess p;
            p.setProcessChannelMode(QProcess::SeparateChannels);
            p.start(child, {dbPath()});
            QVERIFY(p.waitForStarted());
            // Waits between 150 and 699 ms before the kill.
            QTest::qWait(150 + int(QRandomGenerator::global()->bounded(550)));
            if (p.state() == QProcess::Running) {
                p.kill(); // SIGKILL on POSIX: no clean-up code runs
                ++kills;
            }
            QVERIFY(p.waitForFinished(5000));
            // Every round must end in a kill, as the count of kills after the loop checks.
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
            // The piece after the last newline may have been cut by the kill, so it is ignored.
            for (const QByteArray &line : lines.mid(0, lines.size() - 1)) { // complete lines
                if (line.startsWith("Q "))
                    queued.insert(QString::fromUtf8(line.mid(2)));
                else if (line.startsWith("S "))
                    delivered.insert(QString::fromUtf8(line.mid(2)));
            }

            QVERIFY(Prefs::open(dbPath()));
            // A file matching *.damaged-* beside the store is taken as a sign that the kill
            // damaged it.
            QVERIFY2(QDir(m_dir->path()).entryList({"*.damaged-*"}).isEmpty(), "store was damaged");
            const std::optional<QString> text = Prefs::getString(Net::kOutboxKey);
            if (text) {
                QJsonParseError err{};
                QVERIFY(QJsonDocument::fromJson(text->toUtf8(), &err).isArray());
            }
            const QStringList ids = idsOf(Net::_all());
            const QSet<QString> present(ids.cbegin(), ids.cend());
            QCOMPARE(present.size(), ids.size()); // no record twice
            // Every id reported queued and not yet delivered, in any round so far, must still be
            // stored.
            for (const QString &id : std::as_const(queued)) {
                if (!delivered.contains(id))
                    QVERIFY2(present.contains(id), qPrintable(QStringLiteral("lost ") + id));
            }
            Prefs::close();
        }
        QCOMPARE(kills, 15);
        // The loop really ran through both phases many times.
        QVERIFY2(queued.size() >= 30, qPrintable(QString::number(queued.size())));
        QVERIFY2(delivered.size() >= 15, qPrintable(QString::number(delivered.size())));
        // Reopened so that cleanup has a store to close.
        QVERIFY(Prefs::open(dbPath()));
    }

    // Offline (server stopped): two writes are queued; the server comes back and the
    // connection returns: both are replayed in queuing order and the synced tick moves.
    void endToEndOfflineThenReplay()
    {
#ifndef ZV_HAVE_TEST_SERVER
        QSKIP("zanvelo-server is not part of this build (ZV_BUILD_SERVER=OFF): end-to-end "
              "replay not run");
#else
        if (!QFileInfo::exists(zvtest::TestServer::executable()))
            QSKIP("the zanvelo-server executable is absent: end-to-end replay not run");
        zvtest::TestServer server;
        QVERIFY(startServerWithMember(server));
        // A longer time-out, for a real server.
        ApiClient::setTimeoutMs(3000);
        zvtest::wait(Net::start());
        QVERIFY(Net::online.get());

        // With the server stopped, both sends fail and are queued.
        server.stop();
        QVERIFY(!send(QStringLiteral("questions"),
                      question(QStringLiteral("Premier : état hors ligne ?")))
                     .sent);
        QVERIFY(!send(QStringLiteral("questions"),
                      question(QStringLiteral("Second : reprise en ordre ?")))
                     .sent);
        QCOMPARE(Net::pending.get(), 2);
        QVERIFY(!Net::online.get());

        QVERIFY2(server.restart(), qPrintable(server.errorString()));
        // Connectivity returning starts the replay. synced reaching 1 marks one replay that
        // delivered, and pending at 0 shows that both writes went.
        Net::onConnectivity({QStringLiteral("ethernet")});
        QTRY_COMPARE_WITH_TIMEOUT(Net::synced.get(), 1, 10000);
        QCOMPARE(Net::pending.get(), 0);
        QVERIFY(Net::rejected.get().isEmpty());
        QCOMPARE(serverTitles(),
                 QStringList({"Premier : état hors ligne ?", "Second : reprise en ordre ?"}));
#endif
    }

    // The server commits a write but its answer is lost (the client times out): the write is
    // queued and replayed with the same idempotency key, and the server keeps exactly one.
    void endToEndLostAnswerAppliedOnce()
    {
#ifndef ZV_HAVE_TEST_SERVER
        QSKIP("zanvelo-server is not part of this build (ZV_BUILD_SERVER=OFF): lost-answer "
              "test not run");
#else
        if (!QFileInfo::exists(zvtest::TestServer::executable()))
            QSKIP("the zanvelo-server executable is absent: lost-answer test not run");
        zvtest::TestServer server;
        QVERIFY(startServerWithMember(server));
        // Requests go through the relay, which drops the answers while loseAnswers is true.
        LossyRelay relay(server.port());
        Env::url = relay.url();
        ApiClient::setTimeoutMs(1500);

        const QString title = QStringLiteral("Une seule fois, même rejouée ?");
        QVERIFY(!send(QStringLiteral("questions"), question(title)).sent);
        QCOMPARE(relay.lostStatusLines.size(), 1);
        // The dropped answer was a 201: the server committed the question while the client saw
        // only a time-out.
        QVERIFY2(relay.lostStatusLines.first().contains(" 201"), relay.lostStatusLines.first());
        QCOMPARE(Net::pending.get(), 1);

        relay.loseAnswers = false;
        // The replay sends the same idempotency key, and with answers now passing it succeeds.
        zvtest::wait(Net::flush());
        QCOMPARE(Net::pending.get(), 0);
        QCOMPARE(Net::synced.get(), 1);
        QVERIFY(Net::rejected.get().isEmpty());
        // Reads straight from the server, which must hold exactly one question with this title.
        Env::url = server.url();
        QCOMPARE(serverTitles(), QStringList{title});
#endif
    }
};

QTEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
