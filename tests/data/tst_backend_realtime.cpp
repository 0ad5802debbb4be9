// Realtime channels against a scripted Phoenix server on loopback (the same port answers
// the few auth calls): the join frame of the protocol reference, routing of changes to
// handlers, heartbeat, reconnection with rejoin, the token pushed after a renewal, refused
// joins, and the connection closing with its last channel.

#include "data/backend/backend.h"
#include "data/backend/realtime.h"
#include "platform/credential_store.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Invalid text or a document that is not an object gives an empty object, so a malformed payload
// becomes empty instead of failing.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// One loopback port that speaks the realtime protocol to WebSocket upgrades and answers any
// plain HTTP request with a new session (tokens "a1", "a2" …).
class FakeBackend : public QObject
{
public:
    // Port 0 lets the system pick a free port. The WebSocket server never listens on its own and
    // only receives the sockets that route hands over.
    FakeBackend()
    {
        connect(&m_tcp, &QTcpServer::newConnection, this, &FakeBackend::onTcp);
        connect(&m_ws, &QWebSocketServer::newConnection, this, &FakeBackend::onSocket);
        m_tcp.listen(QHostAddress::LocalHost, 0);
    }
    // The client gets only an http URL; socketUrls shows that it still reaches the WebSocket path
    // on this same port.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_tcp.serverPort()); }

    // Behaviour.
    bool answerHeartbeats = true;
    // Empty means joins are accepted; any other value is sent back as the error reason of every
    // join.
    QString joinError;      // refuse joins with this reason
    bool wrongEcho = false; // echo another table than asked

    // What happened.
    QList<PhoenixMessage> frames;
    // There is one entry for each accepted WebSocket, so its size counts the connections the
    // client opened.
    QList<QUrl> socketUrls;
    // Counts complete HTTP requests and also numbers the issued tokens: the first request gets a1
    // and the second gets a2.
    int httpRequests = 0;
    int openSockets() const { return int(m_clients.size()); }

    // Filters the recorded frames by event and keeps their arrival order.
    QList<PhoenixMessage> framesOf(const QString &event) const
    {
        QList<PhoenixMessage> out;
        for (const PhoenixMessage &m : frames) {
            if (m.event == event)
                out.append(m);
        }
        return out;
    }

    // Sends a postgres_changes frame, with no ref or join ref, to every connected client.
    void push(const QString &topic, const QByteArray &payload)
    {
        send(PhoenixMessage{topic, QStringLiteral("postgres_changes"), json(payload), {}, {}});
    }
    void send(const PhoenixMessage &m)
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->sendTextMessage(QString::fromUtf8(m.encode()));
    }
    // Iterates over a copy because abort can emit disconnected, and that handler removes the
    // socket from m_clients.
    void dropAll()
    {
        const auto clients = m_clients;
        for (QWebSocket *c : clients)
            c->abort();
    }

private:
    void onTcp()
    {
        while (QTcpSocket *s = m_tcp.nextPendingConnection()) {
            // The socket is parented to the server, so sockets still open are deleted with it.
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { route(s); });
        }
    }
    // Bytes are only peeked until the header is complete, so an upgrade request reaches the
    // WebSocket server unread. A socket found to be plain HTTP is marked, and later reads go
    // straight to http.
    void route(QTcpSocket *s)
    {
        if (s->property("http").toBool()) {
            http(s);
            return;
        }
        const QByteArray head = s->peek(4096);
        if (!head.contains("\r\n\r\n"))
            return;
        if (head.toLower().contains("upgrade: websocket")) {
            // Removes this object's readyRead connection, so route no longer sees the socket's
            // later frames.
            s->disconnect(this);
            m_ws.handleConnection(s);
            return;
        }
        s->setProperty("http", true);
        http(s);
    }
    // Data collects in the socket's buf property across reads until the header and Content-Length
    // bytes of body have arrived. The path and body are ignored, and every request gets a new
    // session.
    void http(QTcpSocket *s)
    {
        QByteArray buf = s->property("buf").toByteArray() + s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) {
            s->setProperty("buf", buf);
            return;
        }
        int length = 0;
        for (const QByteArray &line : buf.left(end).split('\n')) {
            // The prefix "content-length:" is 15 characters long, so "Content-Length: 42" yields "
            // 42", which is trimmed to 42.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // If the header ends at 100 and the length is 42, the request is complete once 146 bytes
        // are buffered.
        if (buf.size() < end + 4 + length) {
            s->setProperty("buf", buf);
            return;
        }
        // Bytes past this request stay buffered for the next one.
        s->setProperty("buf", buf.mid(end + 4 + length));
        ++httpRequests;
        const QByteArray body =
            QJsonDocument(QJsonObject{{"access_token", QStringLiteral("a%1").arg(httpRequests)},
                                      {"refresh_token", QStringLiteral("r%1").arg(httpRequests)},
                                      {"expires_in", 3600},
                                      {"token_type", "bearer"},
                                      {"user", QJsonObject{{"id", "u1"}}}})
                .toJson(QJsonDocument::Compact);
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    void onSocket()
    {
        // Each accepted socket is parented and tracked, and its request URL is recorded. On
        // disconnect it leaves m_clients and is deleted later.
        while (QWebSocket *c = m_ws.nextPendingConnection()) {
            c->setParent(this);
            m_clients.append(c);
            socketUrls.append(c->requestUrl());
            connect(c, &QWebSocket::textMessageReceived, this,
                    [this, c](const QString &text) { onFrame(c, text); });
            connect(c, &QWebSocket::disconnected, this, [this, c] {
                m_clients.removeAll(c);
                c->deleteLater();
            });
        }
    }
    // Replies carry the request's topic and ref, so the client can match each reply to the frame
    // it sent.
    void reply(QWebSocket *c, const PhoenixMessage &to, const QString &status, QJsonObject response)
    {
        const PhoenixMessage r{to.topic,
                               QStringLiteral("phx_reply"),
                               QJsonObject{{"status", status}, {"response", response}},
                               to.ref,
                               {}};
        c->sendTextMessage(QString::fromUtf8(r.encode()));
    }
    void onFrame(QWebSocket *c, const QString &text)
    {
        // Frames that fail to decode are dropped without being recorded; every other frame is
        // recorded before any answer is sent.
        const auto m = PhoenixMessage::decode(text.toUtf8());
        if (!m)
            return;
        frames.append(*m);
        if (m->event == QLatin1String("heartbeat")) {
            if (answerHeartbeats)
                reply(c, *m, "ok", {});
        } else if (m->event == QLatin1String("phx_join")) {
            if (!joinError.isEmpty()) {
                reply(c, *m, "error", QJsonObject{{"reason", joinError}});
                return;
            }
            // Each requested subscription is echoed back with an id counting from 1000, so the
            // first binding gets 1000 and the second gets 1001. Pushes name these ids to reach a
            // binding.
            QJsonArray echo;
            int id = 1000;
            const QJsonArray asked =
                m->payload.value("config").toObject().value("postgres_changes").toArray();
            for (const QJsonValue &v : asked) {
                QJsonObject o = v.toObject();
                // Changing the table makes the echo disagree with the request, and
                // mismatchedEchoLeaves expects the client to reject that.
                if (wrongEcho)
                    o.insert("table", "elsewhere");
                o.insert("id", id++);
                echo.append(o);
            }
            reply(c, *m, "ok", QJsonObject{{"postgres_changes", echo}});
            // mid(9) strips the 9-character "realtime:" prefix, so "realtime:news:7" becomes
            // "news:7".
            const PhoenixMessage sys{m->topic,
                                     "system",
                                     QJsonObject{{"extension", "postgres_changes"},
                                                 {"status", "ok"},
                                                 {"message", "Subscribed to PostgreSQL"},
                                                 {"channel", m->topic.mid(9)}},
                                     {},
                                     {}};
            c->sendTextMessage(QString::fromUtf8(sys.encode()));
        } else if (m->event == QLatin1String("phx_leave")) {
            reply(c, *m, "ok", {});
            // The close carries the join ref of the leave, which tells the client which join it
            // ends.
            const PhoenixMessage close{m->topic, "phx_close", {}, m->joinRef, {}};
            c->sendTextMessage(QString::fromUtf8(close.encode()));
        }
    }

    QTcpServer m_tcp;
    QWebSocketServer m_ws{QStringLiteral("fake"), QWebSocketServer::NonSecureMode};
    QList<QWebSocket *> m_clients;
};

// Collects the changes a handler receives. The handler captures this, so the Received must stay
// alive as long as the handler can be called.
struct Received
{
    QList<PostgresChange> changes;
    RealtimeChannel::Handler handler()
    {
        return [this](const PostgresChange &c) { changes.append(c); };
    }
};

} // namespace

class TestBackendRealtime : public QObject
{
    Q_OBJECT

    FakeBackend *m_server = nullptr;
    // The credential store lives in memory and is kept across tests; each init signs in again.
    MemoryCredentialStore m_store;

private Q_SLOTS:
    // Short reconnect and rejoin delays make retries happen within tens of milliseconds. The long
    // heartbeat keeps heartbeats out of tests that do not lower it. Each test gets a fresh server,
    // so the sign-in is its first HTTP request and receives token a1.
    void init()
    {
        BackendTiming t;
        t.requestTimeoutMs = 3000;
        t.heartbeatMs = 60000;
        t.reconnectMs = {20};
        t.rejoinMs = {30};
        t.joinTimeoutMs = 2000;
        Backend::setTiming(t);
        m_server = new FakeBackend;
        zvtest::wait(Backend::init(m_server->url(), QStringLiteral("anon key"), &m_store));
        zvtest::wait(Backend::signInWithPassword("awa@example.com", "pw")); // token "a1"
    }
    void cleanup()
    {
        // The client is shut down before its server is deleted.
        Backend::shutdown();
        delete m_server;
        m_server = nullptr;
    }

    void joinFrameMatchesTheReference()
    {
        RealtimeChannel *ch = Backend::channel("answers-42");
        Received answers;
        Received notes;
        ch->onPostgresChanges("INSERT", "answers", "question_id=eq.42", answers.handler())
            .onPostgresChanges("*", "notifications", RealtimeChannel::eqFilter("user_id", "123"),
                               notes.handler());
        QSignalSpy joined(ch, &RealtimeChannel::subscribed);
        ch->subscribe();
        QVERIFY(joined.wait(3000));
        QCOMPARE(ch->state(), RealtimeChannel::State::Joined);
        QVERIFY(Realtime::connected());

        // Exactly one socket was opened for the channel.
        QCOMPARE(m_server->socketUrls.size(), 1);
        QCOMPARE(m_server->socketUrls.first().path(), QStringLiteral("/realtime/v1/websocket"));
        // The space in the key is percent-encoded, so "anon key" becomes anon%20key.
        QCOMPARE(m_server->socketUrls.first().query(QUrl::FullyEncoded),
                 QStringLiteral("apikey=anon%20key&vsn=1.0.0"));

        const PhoenixMessage join = m_server->framesOf("phx_join").first();
        QCOMPARE(join.topic, QStringLiteral("realtime:answers-42"));
        QVERIFY(!join.ref.isEmpty());
        // A first join uses the same value for its ref and its join ref.
        QCOMPARE(join.joinRef, join.ref);
        // eqFilter("user_id", "123") must give "user_id=eq.123", and the token is the a1 issued at
        // sign-in.
        QCOMPARE(join.payload, json(R"({"config":{"broadcast":{"ack":false,"self":false},
            "presence":{"key":"","enabled":false},
            "postgres_changes":[
              {"event":"INSERT","schema":"public","table":"answers","filter":"question_id=eq.42"},
              {"event":"*","schema":"public","table":"notifications","filter":"user_id=eq.123"}],
            "private":false},"access_token":"a1"})"));
    }

    void changesReachTheirHandlers()
    {
        RealtimeChannel *ch = Backend::channel("news:7");
        Received inserts;
        Received updates;
        Received deletes;
        ch->onPostgresChanges("INSERT", "news_messages", "post_id=eq.7", inserts.handler())
            .onPostgresChanges("UPDATE", "news_messages", "post_id=eq.7", updates.handler())
            .onPostgresChanges("DELETE", "news_messages", QString(), deletes.handler());
        QSignalSpy joined(ch, &RealtimeChannel::subscribed);
        ch->subscribe();
        QVERIFY(joined.wait(3000));
        // Without a filter the subscription carries no filter key.
        QVERIFY(!m_server->framesOf("phx_join")
                     .first()
                     .payload.value("config")
                     .toObject()
                     .value("postgres_changes")
                     .toArray()
                     .at(2)
                     .toObject()
                     .contains("filter"));

        // The INSERT, UPDATE and DELETE bindings were echoed with ids 1000, 1001 and 1002, and
        // each push names the matching id.
        m_server->push("realtime:news:7",
                       R"({"ids":[1000],"data":{"schema":"public","table":"news_messages",
            "commit_timestamp":"2025-10-13T07:50:28.066Z","type":"INSERT",
            "columns":[{"name":"id","type":"int8"}],"record":{"id":5,"body":"salut"},"errors":null}})");
        m_server->push("realtime:news:7",
                       R"({"ids":[1001],"data":{"schema":"public","table":"news_messages",
            "type":"UPDATE","record":{"id":5,"body":"edited"},"old_record":{"id":5},"errors":null}})");
        m_server->push("realtime:news:7",
                       R"({"ids":[1002],"data":{"schema":"public","table":"news_messages",
            "type":"DELETE","old_record":{"id":4},"errors":null}})");
        // A change for another topic, and one whose type does not fit its binding.
        m_server->push("realtime:news:8",
                       R"({"ids":[1000],"data":{"type":"INSERT","record":{"id":99}}})");
        // Id 1000 belongs to the INSERT binding, so this DELETE must reach no handler.
        m_server->push("realtime:news:7",
                       R"({"ids":[1000],"data":{"type":"DELETE","old_record":{"id":98}}})");
        // This waits on the last expected delivery, because earlier pushes on the same socket
        // arrive before it.
        QTRY_COMPARE(deletes.changes.size(), 1);
        QCOMPARE(inserts.changes.size(), 1);
        QCOMPARE(inserts.changes.first().record.value("body").toString(), QStringLiteral("salut"));
        QCOMPARE(inserts.changes.first().commitTimestamp,
                 QStringLiteral("2025-10-13T07:50:28.066Z"));
        QCOMPARE(updates.changes.size(), 1);
        QCOMPARE(updates.changes.first().record.value("body").toString(), QStringLiteral("edited"));
        // An update carries both the new record and the old one.
        QCOMPARE(updates.changes.first().oldRecord, QJsonObject({{"id", 5}}));
        QCOMPARE(deletes.changes.first().oldRecord, QJsonObject({{"id", 4}}));
        // A delete has no record, only the old one.
        QVERIFY(deletes.changes.first().record.isEmpty());
    }

    void heartbeatAndReconnection()
    {
        BackendTiming t = Backend::timing();
        // The heartbeat is lowered to 40 ms so that several heartbeats pass within the test.
        t.heartbeatMs = 40;
        Backend::setTiming(t);
        RealtimeChannel *ch = Backend::channel("news-feed");
        Received inserts;
        ch->onPostgresChanges("INSERT", "news_posts", QString(), inserts.handler());
        QSignalSpy joined(ch, &RealtimeChannel::subscribed);
        ch->subscribe();
        QVERIFY(joined.wait(3000));
        QTRY_VERIFY(m_server->framesOf("heartbeat").size() >= 2);
        const PhoenixMessage hb = m_server->framesOf("heartbeat").first();
        // Heartbeats go to the phoenix topic and belong to no join.
        QCOMPARE(hb.topic, QStringLiteral("phoenix"));
        QVERIFY(hb.joinRef.isEmpty());
        QCOMPARE(m_server->socketUrls.size(), 1); // answered heartbeats keep the connection

        // The server drops the connection: the client comes back and joins again.
        m_server->dropAll();
        // A second subscribed signal means the channel joined again on the new connection.
        QTRY_COMPARE(joined.size(), 2);
        QCOMPARE(m_server->socketUrls.size(), 2);
        QCOMPARE(m_server->framesOf("phx_join").size(), 2);
        m_server->push("realtime:news-feed",
                       R"({"ids":[1000],"data":{"type":"INSERT","record":{"id":1}}})");
        // Changes still reach the handler after the rejoin.
        QTRY_COMPARE(inserts.changes.size(), 1);

        // Unanswered heartbeats: the client gives the connection up and opens a new one.
        m_server->answerHeartbeats = false;
        // Without heartbeat replies the client opens at least a third socket. Replies are then
        // turned back on so the channel can join again.
        QTRY_VERIFY(m_server->socketUrls.size() >= 3);
        m_server->answerHeartbeats = true;
        QTRY_VERIFY(joined.size() >= 3);
    }

    void tokenFollowsTheRenewal()
    {
        RealtimeChannel *ch = Backend::channel("notifs:u1");
        ch->onPostgresChanges("INSERT", "notifications", "user_id=eq.u1",
                              [](const PostgresChange &) {});
        QSignalSpy joined(ch, &RealtimeChannel::subscribed);
        ch->subscribe();
        QVERIFY(joined.wait(3000));
        // The renewal is an HTTP request to the fake server, which issues the next numbered token.
        QCOMPARE(zvtest::wait(Backend::refreshSession()), Backend::RefreshResult::Refreshed);
        QTRY_COMPARE(m_server->framesOf("access_token").size(), 1);
        const PhoenixMessage push = m_server->framesOf("access_token").first();
        QCOMPARE(push.topic, QStringLiteral("realtime:notifs:u1"));
        QCOMPARE(push.payload, QJsonObject({{"access_token", Backend::accessToken()}}));
        // The token push belongs to the existing join, so its join ref is that join's ref.
        QCOMPARE(push.joinRef, m_server->framesOf("phx_join").first().ref);
        // A later join carries the new token.
        m_server->dropAll();
        QTRY_COMPARE(joined.size(), 2);
        // After the drop, the rejoin must use the renewed token and not a1.
        QCOMPARE(m_server->framesOf("phx_join").last().payload.value("access_token").toString(),
                 Backend::accessToken());
    }

    void refusedJoinIsReportedAndRetried()
    {
        m_server->joinError = QStringLiteral(
            "Unauthorized: You do not have permissions to read from this Channel topic");
        RealtimeChannel *ch = Backend::channel("notifs:u1");
        ch->onPostgresChanges("INSERT", "notifications", "user_id=eq.u1",
                              [](const PostgresChange &) {});
        QSignalSpy failed(ch, &RealtimeChannel::subscribeFailed);
        QSignalSpy joined(ch, &RealtimeChannel::subscribed);
        ch->subscribe();
        QVERIFY(failed.wait(3000));
        // The signal's first argument is the reason the server gave.
        QVERIFY(failed.first().first().toString().startsWith("Unauthorized"));
        // A refused join is retried after the rejoin delay.
        QTRY_VERIFY(m_server->framesOf("phx_join").size() >= 2);

        // An expired token: the session is renewed and the next join carries the new one.
        const int before = m_server->httpRequests;
        m_server->joinError = QStringLiteral("InvalidJWTToken: Token has expired 12 seconds ago");
        // The expired-token reason makes the client request a new session before joining again.
        QTRY_VERIFY(m_server->httpRequests > before);
        m_server->joinError.clear();
        // Once joins are accepted, the channel subscribes with the token issued by that renewal.
        QVERIFY(joined.wait(3000));
        QCOMPARE(m_server->framesOf("phx_join").last().payload.value("access_token").toString(),
                 Backend::accessToken());
    }

    void mismatchedEchoLeaves()
    {
        m_server->wrongEcho = true;
        RealtimeChannel *ch = Backend::channel("news-feed");
        ch->onPostgresChanges("INSERT", "news_posts", QString(), [](const PostgresChange &) {});
        QSignalSpy failed(ch, &RealtimeChannel::subscribeFailed);
        ch->subscribe();
        QVERIFY(failed.wait(3000));
        // The client leaves once after the mismatch.
        QTRY_COMPARE(m_server->framesOf("phx_leave").size(), 1);
        // 100 ms is more than three rejoin delays of 30 ms, which is enough time for a retry to
        // show.
        QTest::qWait(100);
        QCOMPARE(m_server->framesOf("phx_join").size(), 1); // no retry
    }

    void connectionFollowsItsChannels()
    {
        RealtimeChannel *a = Backend::channel("news-feed");
        a->onPostgresChanges("INSERT", "news_posts", QString(), [](const PostgresChange &) {});
        QSignalSpy joinedA(a, &RealtimeChannel::subscribed);
        a->subscribe();
        QVERIFY(joinedA.wait(3000));

        // The same name again replaces the older channel on the one connection.
        QPointer<RealtimeChannel> older(a);
        RealtimeChannel *b = Backend::channel("news-feed");
        // Only the newer channel is listed.
        QCOMPARE(Realtime::channels(), QList<RealtimeChannel *>({b}));
        b->onPostgresChanges("INSERT", "news_posts", QString(), [](const PostgresChange &) {});
        QSignalSpy joinedB(b, &RealtimeChannel::subscribed);
        b->subscribe();
        QVERIFY(joinedB.wait(3000));
        // The older join was left, and both joins used the same single connection.
        QCOMPARE(m_server->framesOf("phx_leave").size(), 1);
        QCOMPARE(m_server->socketUrls.size(), 1);
        QTRY_VERIFY(!older); // deleted later
        // The close of the older join does not close the newer one.
        QCOMPARE(b->state(), RealtimeChannel::State::Joined);
        Backend::removeChannel(a); // stale pointer: ignored

        // Removing the last channel leaves its join and closes the connection.
        Backend::removeChannel(b);
        QTRY_COMPARE(m_server->framesOf("phx_leave").size(), 2);
        QTRY_COMPARE(m_server->openSockets(), 0);
        QVERIFY(!Realtime::connected());
        QVERIFY(Realtime::channels().isEmpty());
    }
};

// A main without a GUI: the test needs an event loop for the sockets but no widgets.
QTEST_GUILESS_MAIN(TestBackendRealtime)
#include "tst_backend_realtime.moc"
