// The backend client's requests and frames, without a server: the table-query URLs and
// headers against the documented wire format, the storage requests, the realtime frames
// and the session's own (de)serialisation.

#include "data/backend/backend.h"
#include "data/backend/realtime.h"
#include "data/backend/storage.h"
#include "data/backend/table_query.h"
#include "platform/credential_store.h"
#include "support/wait.h"
#include "tst_backend_common.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace backendtest;

namespace {

// Builds table-query, function, storage and realtime requests through the backend client and
// compares their verb, target, headers and bodies with exact expected bytes, with no network
// involved. initTestCase points the backend at a fixed address with no credential store, so every
// target and public URL shares that host, and most slots only call request builders. The pair
// tableTargets_data and tableTargets builds each request while the rows are recorded and compares
// the results afterwards. Session parsing and a damaged or unavailable credential store come last;
// that slot re-initialises the backend and then restores the fixed address.
QJsonObject obj(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestBackendWire : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all slots. The trailing slash in the address is absorbed: the expected
    // targets begin with a single /rest/v1 and the public URL has no doubled slash.
    void initTestCase()
    {
        // No store, nothing to restore: only the address matters here.
        zvtest::wait(Backend::init(QStringLiteral("https://ref.example.co/"),
                                   QStringLiteral("anon-key"), nullptr));
    }

    // Each row is built here, while the data is recorded, by calling request() on a fluent
    // TableQuery. The test slot itself only compares the recorded verb and encoded target.
    void tableTargets_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("expectedVerb");
        QTest::addColumn<QByteArray>("expectedTarget");

        // r.target() is the path plus the encoded query string and is compared byte for byte, so
        // both the parameter order, which follows the call order, and the percent-encoding matter.
        auto row = [](const char *name, const TableQuery &q, const char *verb, const char *target) {
            const BackendRequest r = q.request();
            QTest::newRow(name) << r.verb << r.target() << QByteArray(verb) << QByteArray(target);
        };
        // The protocol reference's own example, character for character.
        row("reference example",
            Backend::from("answers")
                .select("id,body,created_at,author:profiles!author_id(username,avatar_url)")
                .eq("question_id", 42)
                .lt("created_at", "2025-01-31T10:00:00+00:00")
                .order("created_at", TableQuery::Descending, TableQuery::NullsLast)
                .limit(20),
            "GET",
            "/rest/v1/answers?select=id,body,created_at,author:profiles!author_id(username,"
            "avatar_url)&question_id=eq.42&created_at=lt.2025-01-31T10:00:00%2B00:00"
            "&order=created_at.desc.nullslast&limit=20");
        // The '+' of the time-zone offset becomes %2B, because a bare '+' in a query string reads
        // as a blank. The colons, the dot and the select list's commas, parentheses, '!' and ':'
        // stay literal.
        row("news posts page",
            Backend::from("news_posts")
                .select(kPostColumns)
                .lt("created_at", "2025-03-01T08:00:00.123+00:00")
                .order("created_at", TableQuery::Descending, TableQuery::NullsLast)
                .limit(16),
            "GET",
            "/rest/v1/news_posts?select=id,author_id,body,image_url,link_url,link_title,"
            "link_desc,link_site,msg_count,created_at,edited_at,author:profiles!author_id("
            "username,avatar_url,country,verified_until)&created_at=lt.2025-03-01T08:00:00.123"
            "%2B00:00&order=created_at.desc.nullslast&limit=16");
        // String values go in unquoted after the operator: eq with "9f1c" gives post_id=eq.9f1c,
        // the same shape as the integer 42 above.
        row("thread",
            Backend::from("news_messages")
                .select(kMessageColumns)
                .eq("post_id", "9f1c")
                .order("created_at", TableQuery::Descending, TableQuery::NullsLast)
                .limit(300),
            "GET",
            "/rest/v1/news_messages?select=id,post_id,author_id,reply_to,body,created_at,"
            "edited_at,author:profiles!author_id(username,avatar_url,verified_until)"
            "&post_id=eq.9f1c&order=created_at.desc.nullslast&limit=300");
        // order() defaults to ascending with no nulls clause. A second order() is appended to the
        // same order parameter after a comma instead of adding a parameter: a.asc then
        // b.asc.nullsfirst.
        row("ascending, several orders",
            Backend::from("t").order("a").order("b", TableQuery::Ascending, TableQuery::NullsFirst),
            "GET", "/rest/v1/t?order=a.asc,b.asc.nullsfirst");
        // An update becomes a PATCH. The filters after update() still go into the query string in
        // call order, and isNull writes the is.null operator.
        row("is null",
            Backend::from("notifications")
                .update(QJsonObject{{"read_at", "x"}})
                .eq("id", 5)
                .isNull("read_at"),
            "PATCH", "/rest/v1/notifications?id=eq.5&read_at=is.null");
        // select() after insert() adds a select parameter to the POST. The Prefer header that asks
        // for the stored row is checked in tableHeadersAndBodies.
        row("insert returning",
            Backend::from("news_messages")
                .insert(QJsonObject{{"body", "b"}})
                .select(kMessageColumns),
            "POST",
            "/rest/v1/news_messages?select=id,post_id,author_id,reply_to,body,created_at,"
            "edited_at,author:profiles!author_id(username,avatar_url,verified_until)");
        // remove() maps to DELETE, with only the filter in the query.
        row("delete", Backend::from("news_posts").remove().eq("id", 7), "DELETE",
            "/rest/v1/news_posts?id=eq.7");
        // Backend::rpc targets /rest/v1/rpc/<name> with POST and no query string.
        row("function", Backend::rpc("news_status"), "POST", "/rest/v1/rpc/news_status");
        // Caller data stays data: no extra parameter, filter, path segment or operator.
        row("value with query syntax", Backend::from("t").eq("id", "1&author_id=eq.2#x"), "GET",
            "/rest/v1/t?id=eq.1%26author_id%3Deq.2%23x");
        // Commas, parentheses, the blank and a literal percent in a value are escaped too, so the
        // value can't be read as a list, a group or an escape: a,b(c) d% becomes
        // a%2Cb%28c%29%20d%25.
        row("value with list syntax", Backend::from("t").eq("body", "a,b(c) d%"), "GET",
            "/rest/v1/t?body=eq.a%2Cb%28c%29%20d%25");
        // Column names are escaped as well. The '=' and '&' inside the name are encoded, while the
        // '=' that separates the column from eq. stays literal.
        row("column with syntax", Backend::from("t").eq("a=eq.1&b", "2"), "GET",
            "/rest/v1/t?a%3Deq.1%26b=eq.2");
        // The table name forms a single path segment. Its slashes and '?' are encoded, so
        // ../auth/v1/user?x can't leave /rest/v1 or start a query.
        row("table with a slash", Backend::from("../auth/v1/user?x"), "GET",
            "/rest/v1/..%2Fauth%2Fv1%2Fuser%3Fx");
        // Inside the double quotes the blank is kept as %20 and the quotes become %22, while the
        // blank after the comma, outside the quotes, is removed.
        row("select keeps quoted blanks", Backend::from("t").select("id, \"full name\""), "GET",
            "/rest/v1/t?select=id,%22full%20name%22");
    }
    // Compares the fetched verb and target of each row; all the building happened in
    // tableTargets_data.
    void tableTargets()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, expectedVerb);
        QFETCH(QByteArray, expectedTarget);
        QCOMPARE(verb, expectedVerb);
        QCOMPARE(target, expectedTarget);
    }

    // Checks the headers and body of each kind of request through BackendRequest::header and the
    // optional body, which stays empty for reads and deletes.
    void tableHeadersAndBodies()
    {
        const BackendRequest read = Backend::from("news_posts").select("id").eq("id", 1).request();
        // A plain read asks for JSON, has no body and sends no Prefer header.
        QCOMPARE(read.header("Accept"), QByteArray("application/json"));
        QVERIFY(!read.body);
        QVERIFY(read.header("Prefer").isEmpty());
        // The scheme and host come from the address given to Backend::init in initTestCase.
        QCOMPARE(read.url.scheme(), QStringLiteral("https"));
        QCOMPARE(read.url.host(), QStringLiteral("ref.example.co"));

        // request(true) asks for a single object and switches Accept to the object media type. The
        // read is otherwise unchanged.
        const BackendRequest one =
            Backend::from("news_posts").select("id").eq("id", 1).request(true);
        QCOMPARE(one.header("Accept"), QByteArray("application/vnd.pgrst.object+json"));

        // link_title holds JSON null. The comparison at the end of the insert checks shows that a
        // null member is sent as null and not dropped.
        const QJsonObject row{{"author_id", "u1"}, {"body", "salut"}, {"link_title", QJsonValue()}};
        const BackendRequest insert =
            Backend::from("news_posts").insert(row).select("id").request(true);
        // An insert with select and request(true) is a POST whose Prefer asks for the stored row
        // back. It carries a JSON body and the object Accept type.
        QCOMPARE(insert.verb, QByteArray("POST"));
        QCOMPARE(insert.header("Prefer"), QByteArray("return=representation"));
        QCOMPARE(insert.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(insert.header("Accept"), QByteArray("application/vnd.pgrst.object+json"));
        QCOMPARE(obj(*insert.body), row); // JSON null stays null

        // Without select, an update prefers a minimal return. Its body is the compact JSON of the
        // changes, compared byte for byte.
        const BackendRequest update =
            Backend::from("news_posts").update(QJsonObject{{"body", "x"}}).eq("id", 7).request();
        QCOMPARE(update.header("Prefer"), QByteArray("return=minimal"));
        QCOMPARE(*update.body, QByteArray(R"({"body":"x"})"));

        // A delete carries no body at all.
        const BackendRequest del = Backend::from("news_posts").remove().eq("id", 7).request();
        QVERIFY(!del.body);

        // A function called with no arguments still sends an empty JSON object, and its arguments
        // are sent as that object's members.
        QCOMPARE(*Backend::rpc("news_status").request().body, QByteArray("{}"));
        QCOMPARE(obj(*Backend::rpc("f", QJsonObject{{"p_id", 42}}).request().body),
                 QJsonObject({{"p_id", 42}}));

        // Several rows name the union of their keys.
        const BackendRequest bulk =
            Backend::from("t")
                .insert(QJsonArray{QJsonObject{{"a", 1}}, QJsonObject{{"a", 2}, {"b", 3}}})
                .request();
        // The rows {a} and {a,b} give one columns parameter that names a and b once each, in
        // double quotes escaped as %22, in that order: the union of both rows' keys.
        QCOMPARE(bulk.target(), QByteArray("/rest/v1/t?columns=%22a%22,%22b%22"));
    }

    // Upload and remove requests and the public URL of the storage API, all built synchronously.
    void storageRequests()
    {
        // The object path is normalised first: leading, trailing and doubled slashes are removed,
        // so /u123//avatar.jpg/ becomes u123/avatar.jpg under the bucket.
        const BackendRequest up = Storage::uploadRequest("avatars", "/u123//avatar.jpg/",
                                                         "JPEGDATA", "image/jpeg", 3600, true);
        QCOMPARE(up.verb, QByteArray("POST"));
        QCOMPARE(up.target(), QByteArray("/storage/v1/object/avatars/u123/avatar.jpg"));
        // The last two arguments become headers: upsert true becomes x-upsert, 3600 becomes a
        // cache-control max-age. The content type passes through, and the bytes are the body
        // unchanged.
        QCOMPARE(up.header("x-upsert"), QByteArray("true"));
        QCOMPARE(up.header("cache-control"), QByteArray("max-age=3600"));
        QCOMPARE(up.header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(*up.body, QByteArray("JPEGDATA"));

        // Each segment is percent-encoded on its own: the blank and '?' in p 1?.jpg become %20 and
        // %3F, while the separating slash stays. An empty content type falls back to
        // application/octet-stream, and upsert false is still sent.
        const BackendRequest plain =
            Storage::uploadRequest("post-images", "u1/p 1?.jpg", "x", QString(), 60, false);
        QCOMPARE(plain.target(), QByteArray("/storage/v1/object/post-images/u1/p%201%3F.jpg"));
        QCOMPARE(plain.header("x-upsert"), QByteArray("false"));
        QCOMPARE(plain.header("content-type"), QByteArray("application/octet-stream"));

        // Removal is a DELETE on the bucket itself. The object paths go in a JSON body under
        // prefixes and are normalised like upload paths, so /u1/x/ becomes u1/x.
        const BackendRequest rm = Storage::removeRequest("avatars", {"u123/avatar.png", "/u1/x/"});
        QCOMPARE(rm.verb, QByteArray("DELETE"));
        QCOMPARE(rm.target(), QByteArray("/storage/v1/object/avatars"));
        QCOMPARE(obj(*rm.body), obj(R"({"prefixes":["u123/avatar.png","u1/x"]})"));

        // The public URL is built from the init address under object/public, with no request
        // involved.
        QCOMPARE(Storage::publicUrl("avatars", "u123/avatar.jpg"),
                 QStringLiteral(
                     "https://ref.example.co/storage/v1/object/public/avatars/u123/avatar.jpg"));
    }

    // Rows whose path holds a . or .. segment, or holds nothing once slashes are removed.
    void storagePathEscapesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << QStringLiteral("u1/../u2/avatar.jpg");
        QTest::newRow("current") << QStringLiteral("./avatar.jpg");
        QTest::newRow("only slashes") << QStringLiteral("//");
    }
    // The synchronous builder throws a BackendException that carries 400 both as the HTTP status
    // and as the storage status.
    void storagePathEscapesAreRefused()
    {
        QFETCH(QString, path);
        try {
            Storage::uploadRequest("avatars", path, "x", "image/jpeg", 1, true);
            QFAIL("expected a refusal");
        } catch (const BackendException &e) {
            QCOMPARE(e.status, 400);
            QCOMPARE(e.storageStatus, QStringLiteral("400"));
        }
        // The asynchronous door reports it as its failure, without a request.
        QVERIFY_THROWS_EXCEPTION(
            BackendException,
            zvtest::wait(Storage::upload("avatars", path, "x", "image/jpeg", 1, true)));
    }

    // The realtime address swaps https for wss, keeps the host, and carries the anon key and
    // protocol version 1.0.0 as query parameters.
    void socketAddress()
    {
        QCOMPARE(
            Realtime::socketUrl().toEncoded(),
            QByteArray("wss://ref.example.co/realtime/v1/websocket?apikey=anon-key&vsn=1.0.0"));
    }

    // Frames are JSON objects in protocol 1.0.0. The encoded text is compared after parsing, so
    // the order of members doesn't matter.
    void phoenixFrames()
    {
        // The fields are topic, event, payload, ref and join_ref. An empty join_ref is left out of
        // the encoded object, while a set one is written.
        const PhoenixMessage hb{"phoenix", "heartbeat", {}, "5", {}};
        QCOMPARE(obj(hb.encode()),
                 obj(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"5"})"));
        const PhoenixMessage leave{"realtime:answers-42", "phx_leave", {}, "12", "1"};
        QCOMPARE(
            obj(leave.encode()),
            obj(R"({"topic":"realtime:answers-42","event":"phx_leave","payload":{},"ref":"12","join_ref":"1"})"));

        // A change broadcast has a JSON null ref, which decodes to an empty ref. The payload stays
        // a JSON object whose ids can be read.
        const auto change = PhoenixMessage::decode(
            R"({"topic":"realtime:answers-42","event":"postgres_changes","ref":null,
                "payload":{"ids":[30636876],"data":{"type":"INSERT","record":{"id":7}}}})");
        QVERIFY(change);
        QCOMPARE(change->topic, QStringLiteral("realtime:answers-42"));
        QCOMPARE(change->event, QStringLiteral("postgres_changes"));
        QVERIFY(change->ref.isEmpty());
        QCOMPARE(change->payload.value("ids").toArray().first().toInteger(), 30636876);

        const auto reply = PhoenixMessage::decode(
            R"({"topic":"phoenix","event":"phx_reply","ref":"5","payload":{"status":"ok","response":{}}})");
        QVERIFY(reply);
        QCOMPARE(reply->ref, QStringLiteral("5"));

        // decode returns nothing for text that isn't JSON, for a protocol 2.0.0 array frame, and
        // for an object that lacks a topic.
        QVERIFY(!PhoenixMessage::decode("not json"));
        QVERIFY(!PhoenixMessage::decode(R"(["1","1","t","e",{}])")); // protocol 2.0.0 array
        QVERIFY(!PhoenixMessage::decode(R"({"event":"x"})"));
    }

    void sessionFromAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        // expires_at is 1 here, so the expiry check below shows it is ignored in favour of
        // expires_in.
        QTest::newRow("complete")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":3600,
                             "expires_at":1,"token_type":"bearer","user":{"id":"u1"}})")
            << true;
        QTest::newRow("no refresh token")
            << QByteArray(R"({"access_token":"a","expires_in":3600,"user":{"id":"u1"}})") << false;
        QTest::newRow("no lifetime")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","user":{"id":"u1"}})")
            << false;
        QTest::newRow("bare user")
            << QByteArray(R"({"id":"u1","email":"a@b.c","identities":[]})") << false;
    }
    void sessionFromAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        // 1000000 is the receipt time in milliseconds, passed in by the caller.
        const auto s = Session::fromResponse(obj(body), 1000000);
        QCOMPARE(s.has_value(), valid);
        if (!valid)
            return;
        // The expiry counts from receipt on this machine, not from the server's clock.
        QCOMPARE(s->expiresAtMs, 1000000 + 3600 * 1000);
        QCOMPARE(s->userId(), QStringLiteral("u1"));
        // The stored form round-trips: toStored and then fromStored give back an equal session.
        QCOMPARE(Session::fromStored(s->toStored()), s);
    }

    // Stored data that isn't a JSON object, or that lacks the user or the tokens, is rejected.
    void storedSessionDamaged_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not json") << QByteArray("\x01\x02garbage");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no user") << QByteArray(R"({"access_token":"a","refresh_token":"r"})");
        QTest::newRow("no tokens") << QByteArray(R"({"user":{"id":"u1"}})");
    }
    void storedSessionDamaged()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!Session::fromStored(data));
    }

    // Initialises against a closed loopback port with an in-memory store, damages the stored
    // session, then initialises again.
    void damagedStoreEntryStartsSignedOut()
    {
        MemoryCredentialStore store;
        zvtest::wait(Backend::init(QStringLiteral("http://127.0.0.1:9"), "k", &store));
        // Writes text that isn't JSON under the backend's own store key.
        zvtest::wait(store.write(Backend::storeKey(), "{broken"));
        // The second init reads the damaged entry, starts signed out and removes the entry from
        // the store.
        zvtest::wait(Backend::init(QStringLiteral("http://127.0.0.1:9"), "k", &store));
        QVERIFY(!Backend::signedIn());
        QVERIFY(store.items().isEmpty()); // the damaged entry is gone

        // An unreachable store: signed out, no failure.
        store.setUnavailable(true);
        zvtest::wait(Backend::init(QStringLiteral("http://127.0.0.1:9"), "k", &store));
        QVERIFY(Backend::initialized());
        QVERIFY(!Backend::signedIn());
        // Shuts down and then re-initialises with the address and key of initTestCase and no
        // store, so the backend is left as the other slots expect.
        Backend::shutdown();
        zvtest::wait(Backend::init(QStringLiteral("https://ref.example.co/"),
                                   QStringLiteral("anon-key"), nullptr));
    }
};

// Runs the slots under a non-GUI application object.
QTEST_GUILESS_MAIN(TestBackendWire)
#include "tst_backend_wire.moc"
