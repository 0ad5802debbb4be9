// The REST function of zanvelo-server over loopback HTTP: the forum flow with its
// notifications, ownership and authentication refusals, body checks, replay-safe writes,
// search, sorts, filters and paging, listings, projects, spaces, profiles, blocks, reports,
// export and deletion, the write limit and the demo data.

#include "server_client.h"

#include "auth/auth_service.h"
#include "core/change_bus.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/schema.h"
#include "support/test_server.h"

#include <QDate>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Percent-encodes text for use as a query value, so spaces, quotes and % reach the server as data.
QString q(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Collects "id" values into a set, for checks where order does not matter; a row without an id
// adds 0.
QSet<qint64> idsOf(const QJsonArray &rows)
{
    QSet<qint64> ids;
    for (const QJsonValue &r : rows)
        ids.insert(r.toObject().value(QStringLiteral("id")).toInteger());
    return ids;
}

// Keeps the ids in reply order, for the sort and paging checks.
QList<qint64> idList(const QJsonArray &rows)
{
    QList<qint64> ids;
    for (const QJsonValue &r : rows)
        ids.append(r.toObject().value(QStringLiteral("id")).toInteger());
    return ids;
}

// An ISO date relative to today's local date, so listing dates stay in the past or the future on
// whichever day the test runs.
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

} // namespace

// One server and three members serve the whole class. The tests run in the order written and build
// on one another's data: for instance, the spaces test counts the member and questions the sorting
// test created, and the contributors check relies on the votes cast in the forum flow.
class TestServerApi : public QObject
{
    Q_OBJECT

    zvtest::TestServer m_server;
    // Held by pointer because the base URL is only known once the server has started.
    std::unique_ptr<Client> m_c;
    Member m_ana;   // asks
    Member m_bruno; // answers
    Member m_chloe; // looks on

    // Logs a failed sign-up but still returns the member; callers check its empty fields.
    Member join(const QString &name)
    {
        bool ok = false;
        const Member m = m_c->signUp(name, &ok);
        if (!ok)
            qWarning("sign-up of %s failed", qPrintable(name));
        return m;
    }
    // The default body is long enough to pass validation. On a refusal a warning is logged and the
    // id reads 0, since the reply has no "id".
    qint64 ask(const Member &m, const QString &title, const QJsonArray &tags = {},
               const QString &body = QStringLiteral("Un corps de question assez long pour passer."))
    {
        const Reply r = m_c->api("POST", QStringLiteral("questions"),
                                 QJsonObject{{QStringLiteral("title"), title},
                                             {QStringLiteral("body"), body},
                                             {QStringLiteral("tags"), tags}},
                                 &m);
        if (r.status != 201)
            qWarning("ask failed: %d %s", r.status, r.body.constData());
        return r.object().value(QStringLiteral("id")).toInteger();
    }
    // The status is not checked; a refused answer yields id 0.
    qint64 answer(const Member &m, qint64 question, const QString &body)
    {
        const Reply r = m_c->api(
            "POST", QStringLiteral("answers"),
            QJsonObject{{QStringLiteral("question_id"), question}, {QStringLiteral("body"), body}},
            &m);
        return r.object().value(QStringLiteral("id")).toInteger();
    }
    QJsonArray notificationsOf(const Member &m)
    {
        return m_c->api("GET", QStringLiteral("notifications"), {}, &m).array();
    }
    // A non-200 reply is logged and yields an empty array, so the caller's comparison fails
    // visibly.
    QJsonArray questions(const QString &query, const Member *m = nullptr)
    {
        const Reply r = m_c->api("GET", QStringLiteral("questions?") + query, {}, m);
        if (r.status != 200)
            qWarning("questions?%s: %d %s", qPrintable(query), r.status, r.body.constData());
        return r.array();
    }

private Q_SLOTS:
    // If the server fails to start, the whole class stops with its error text.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_c = std::make_unique<Client>(m_server.url(), m_server.anonKey());
        m_ana = join(QStringLiteral("ana"));
        m_bruno = join(QStringLiteral("bruno"));
        m_chloe = join(QStringLiteral("chloe"));
        QVERIFY(!m_ana.id.isEmpty() && !m_bruno.id.isEmpty() && !m_chloe.id.isEmpty());
    }

    // Sign-up → sign-in → refresh → ask → answer → vote → accept, with each notification
    // reaching the right member only.
    void forumFlowAndNotifications()
    {
        // Password sign-in, then a refresh with the token it returned. The rest of the test uses
        // the refreshed access token, which shows that token works.
        const Reply in = m_c->send(
            "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
            compact(QJsonObject{{QStringLiteral("email"), m_ana.email},
                                {QStringLiteral("password"), QStringLiteral("secret123")}}));
        QCOMPARE(in.status, 200);
        const Reply refreshed =
            m_c->send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                      compact(QJsonObject{{QStringLiteral("refresh_token"),
                                           in.object().value(QStringLiteral("refresh_token"))}}));
        QCOMPARE(refreshed.status, 200);
        // A copy, so m_ana keeps its sign-up token for later tests.
        Member ana = m_ana;
        ana.accessToken = refreshed.object().value(QStringLiteral("access_token")).toString();

        // The tag "Mobile Money" comes back as "mobile-money" in the bundle below: tags are stored
        // lowercased, with hyphens for spaces.
        const qint64 qid = ask(ana, QStringLiteral("Webhook Wave appelé deux fois"),
                               {QStringLiteral("Mobile Money"), QStringLiteral("laravel")});
        QVERIFY(qid > 0);
        Reply r = m_c->api("POST", QStringLiteral("answers"),
                           QJsonObject{{QStringLiteral("question_id"), qid},
                                       {QStringLiteral("body"),
                                        QStringLiteral("Rends le traitement idempotent.")}},
                           &m_bruno);
        QCOMPARE(r.status, 201);
        const qint64 aid = r.object().value(QStringLiteral("id")).toInteger();
        QCOMPARE(r.object()
                     .value(QStringLiteral("profiles"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("bruno"));
        // A new answer starts at score 0, and its reply carries the author's profile.
        QCOMPARE(r.object().value(QStringLiteral("score")).toInt(), 0);

        // Votes: not on one's own answer; 1, then 0 withdraws, then 1 again.
        const auto vote = [&](const Member &m, int value) {
            return m_c->api(
                "POST", QStringLiteral("answers/vote"),
                QJsonObject{{QStringLiteral("answer_id"), aid}, {QStringLiteral("value"), value}},
                &m);
        };
        r = vote(m_bruno, 1);
        // Voting on one's own answer is refused with code "interdit".
        QCOMPARE(r.status, 403);
        QCOMPARE(r.code(), QStringLiteral("interdit"));
        // Only -1, 0 and 1 are accepted as vote values.
        QCOMPARE(vote(ana, 2).status, 400);
        // Each vote replaces the member's previous one, so the score follows 1, 0, -1, 1, and
        // Chloe's up-vote then brings it to 2.
        QCOMPARE(vote(ana, 1).object().value(QStringLiteral("score")).toInt(), 1);
        QCOMPARE(vote(ana, 0).object().value(QStringLiteral("score")).toInt(), 0);
        QCOMPARE(vote(ana, -1).object().value(QStringLiteral("score")).toInt(), -1);
        QCOMPARE(vote(ana, 1).object().value(QStringLiteral("score")).toInt(), 1);
        QCOMPARE(vote(m_chloe, 1).object().value(QStringLiteral("score")).toInt(), 2);

        // Only the question's author accepts; accepting again withdraws.
        const auto accept = [&](const Member &m, const QJsonValue &answerId) {
            return m_c->api("POST", QStringLiteral("answers/accept"),
                            QJsonObject{{QStringLiteral("question_id"), qid},
                                        {QStringLiteral("answer_id"), answerId}},
                            &m);
        };
        // Bruno wrote the answer but not the question, so he cannot accept it.
        QCOMPARE(accept(m_bruno, aid).code(), QStringLiteral("interdit"));
        // The first accept sets the answer, the second clears it to null, and the third sets it
        // again. The bundle below therefore shows it accepted, and Bruno gets two "accepted"
        // notifications.
        QCOMPARE(accept(ana, aid).object().value(QStringLiteral("accepted_answer_id")).toInteger(),
                 aid);
        QVERIFY(accept(ana, aid).object().value(QStringLiteral("accepted_answer_id")).isNull());
        QCOMPARE(accept(ana, aid).status, 200);

        // A comment may point at an answer of the question; the reply echoes the answer id.
        r = m_c->api("POST", QStringLiteral("comments"),
                     QJsonObject{{QStringLiteral("question_id"), qid},
                                 {QStringLiteral("answer_id"), aid},
                                 {QStringLiteral("body"), QStringLiteral("Merci, ça marche.")}},
                     &ana);
        QCOMPARE(r.status, 201);
        QCOMPARE(r.object().value(QStringLiteral("answer_id")).toInteger(), aid);

        // The bundle as the question page reads it.
        const QJsonObject bundle =
            m_c->api("GET", QStringLiteral("questions/%1").arg(qid), {}, &ana).object();
        const QJsonObject question = bundle.value(QStringLiteral("question")).toObject();
        QCOMPARE(question.value(QStringLiteral("accepted_answer_id")).toInteger(), aid);
        QCOMPARE(question.value(QStringLiteral("answers_count")).toInt(), 1);
        QCOMPARE(question.value(QStringLiteral("author_id")).toString(), m_ana.id);
        QCOMPARE(question.value(QStringLiteral("tags")).toArray(),
                 (QJsonArray{QStringLiteral("mobile-money"), QStringLiteral("laravel")}));
        const QJsonObject theAnswer =
            bundle.value(QStringLiteral("answers")).toArray().first().toObject();
        QCOMPARE(theAnswer.value(QStringLiteral("score")).toInt(), 2);
        QCOMPARE(bundle.value(QStringLiteral("comments")).toArray().size(), 1);
        // my_votes is keyed by the answer id as text and holds the caller's own value, here Ana's
        // last vote of 1.
        QCOMPARE(
            bundle.value(QStringLiteral("my_votes")).toObject().value(QString::number(aid)).toInt(),
            1);
        // A visitor gets no my_votes.
        QVERIFY(!m_c->api("GET", QStringLiteral("questions/%1").arg(qid))
                     .object()
                     .contains(QStringLiteral("my_votes")));

        // Ana heard of the answer; Bruno of the votes, the acceptances and Ana's comment.
        const QJsonArray anaNotes = notificationsOf(ana);
        // Ana's own votes, acceptances and comment notify only Bruno. Her single notification is
        // the answer.
        QCOMPARE(anaNotes.size(), 1);
        const QJsonObject answered = anaNotes.first().toObject();
        QCOMPARE(answered.value(QStringLiteral("type")).toString(), QStringLiteral("answer"));
        QCOMPARE(answered.value(QStringLiteral("actor"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("bruno"));
        QCOMPARE(answered.value(QStringLiteral("question"))
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toString(),
                 QStringLiteral("Webhook Wave appelé deux fois"));
        QCOMPARE(answered.value(QStringLiteral("question_id")).toInteger(), qid);
        QVERIFY(answered.value(QStringLiteral("read_at")).isNull());

        QMap<QString, int> brunoTypes;
        for (const QJsonValue &n : notificationsOf(m_bruno))
            ++brunoTypes[n.toObject().value(QStringLiteral("type")).toString()];
        // Up-votes from Ana (twice: 0 → 1 and -1 → 1) and from Chloe, two acceptances,
        // one comment.
        QCOMPARE(brunoTypes.value(QStringLiteral("vote")), 3);
        QCOMPARE(brunoTypes.value(QStringLiteral("accepted")), 2);
        QCOMPARE(brunoTypes.value(QStringLiteral("comment")), 1);
        QCOMPARE(brunoTypes.value(QStringLiteral("answer")), 0);
        // Chloe only voted, so nothing was addressed to her.
        QVERIFY(notificationsOf(m_chloe).isEmpty());

        // Marking as read answers 204 with no body.
        QCOMPARE(m_c->api("POST", QStringLiteral("notifications/read"), {}, &m_bruno).status, 204);
        for (const QJsonValue &n : notificationsOf(m_bruno))
            QVERIFY(n.toObject().value(QStringLiteral("read_at")).isString());
        // Only the caller's notifications are marked; Ana's stays unread.
        QVERIFY(notificationsOf(ana).first().toObject().value(QStringLiteral("read_at")).isNull());
    }

    void onlyAuthorsChangeContent_data()
    {
        // Each row names the verb and the kind of record Bruno tries to change; a null body marks
        // a row that sends none.
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("edit question")
            << QByteArray("PUT") << "questions"
            << QJsonValue(
                   QJsonObject{{QStringLiteral("title"), QStringLiteral("Titre détourné ici")}});
        QTest::newRow("delete question") << QByteArray("DELETE") << "questions" << QJsonValue();
        QTest::newRow("edit answer")
            << QByteArray("PUT") << "answers"
            << QJsonValue(QJsonObject{{QStringLiteral("body"), QStringLiteral("Texte détourné")}});
        QTest::newRow("delete answer") << QByteArray("DELETE") << "answers" << QJsonValue();
        QTest::newRow("delete comment") << QByteArray("DELETE") << "comments" << QJsonValue();
        QTest::newRow("delete listing") << QByteArray("DELETE") << "listings" << QJsonValue();
        QTest::newRow("edit project")
            << QByteArray("PUT") << "projects"
            << QJsonValue(QJsonObject{{QStringLiteral("title"), QStringLiteral("Pris")}});
        QTest::newRow("delete project") << QByteArray("DELETE") << "projects" << QJsonValue();
    }
    // Every row creates a fresh question, answer, comment, listing and project by Ana, then lets
    // Bruno try one change, so rows share no state.
    void onlyAuthorsChangeContent()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, kind);
        QFETCH(QJsonValue, body);
        // Ana's content, of every kind.
        const qint64 qid = ask(m_ana, QStringLiteral("Question d’Ana sur les droits"));
        const qint64 aid = answer(m_ana, qid, QStringLiteral("Réponse d’Ana elle-même"));
        const qint64 cid =
            m_c->api("POST", QStringLiteral("comments"),
                     QJsonObject{{QStringLiteral("question_id"), qid},
                                 {QStringLiteral("body"), QStringLiteral("Note d’Ana")}},
                     &m_ana)
                .object()
                .value(QStringLiteral("id"))
                .toInteger();
        const qint64 lid =
            m_c->api("POST", QStringLiteral("listings"),
                     QJsonObject{{QStringLiteral("section"), QStringLiteral("mentor")},
                                 {QStringLiteral("kind"), QStringLiteral("Mentor")},
                                 {QStringLiteral("title"), QStringLiteral("Mentorat Laravel")}},
                     &m_ana)
                .object()
                .value(QStringLiteral("id"))
                .toInteger();
        const qint64 pid =
            m_c->api("POST", QStringLiteral("projects"),
                     QJsonObject{{QStringLiteral("title"), QStringLiteral("Projet d’Ana")}}, &m_ana)
                .object()
                .value(QStringLiteral("id"))
                .toInteger();
        const QMap<QString, qint64> ids{{QStringLiteral("questions"), qid},
                                        {QStringLiteral("answers"), aid},
                                        {QStringLiteral("comments"), cid},
                                        {QStringLiteral("listings"), lid},
                                        {QStringLiteral("projects"), pid}};
        // The path is the kind followed by that record's id, for example "answers/42".
        const QString path = kind + QLatin1Char('/') + QString::number(ids.value(kind));
        // A null row value becomes Undefined, so api() sends no body at all.
        const Reply r = m_c->api(
            verb, path, body.isNull() ? QJsonValue(QJsonValue::Undefined) : body, &m_bruno);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.code(), QStringLiteral("interdit"));
        // Nothing changed.
        const QJsonObject bundle =
            m_c->api("GET", QStringLiteral("questions/%1").arg(qid)).object();
        // The bundle was read as a visitor, so this check does not depend on Bruno's view.
        QCOMPARE(bundle.value(QStringLiteral("question"))
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toString(),
                 QStringLiteral("Question d’Ana sur les droits"));
        QCOMPARE(bundle.value(QStringLiteral("answers"))
                     .toArray()
                     .first()
                     .toObject()
                     .value(QStringLiteral("body"))
                     .toString(),
                 QStringLiteral("Réponse d’Ana elle-même"));
        QCOMPARE(bundle.value(QStringLiteral("comments")).toArray().size(), 1);
        QVERIFY(idsOf(m_c->api("GET", QStringLiteral("listings?section=mentor")).array())
                    .contains(lid));
        QVERIFY(idsOf(m_c->api("GET", QStringLiteral("projects")).array()).contains(pid));
        // The author can; a record that is gone is 404.
        QCOMPARE(
            m_c->api(verb, path, body.isNull() ? QJsonValue(QJsonValue::Undefined) : body, &m_ana)
                    .status /
                100,
            2);
        // The author's own request above passes with any 2xx status, because edits answer 200 and
        // deletions may answer 204. An id that does not exist gives 404, not 403.
        QCOMPARE(m_c->api("DELETE", kind + QStringLiteral("/999999"), {}, &m_ana).status, 404);
    }

    void visitorsCannotWrite_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("body");
        // Undefined means the request carries no body.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("ask") << QByteArray("POST") << "questions"
                             << QJsonValue(QJsonObject{
                                    {QStringLiteral("title"),
                                     QStringLiteral("Une question anonyme")},
                                    {QStringLiteral("body"),
                                     QStringLiteral("Avec un corps assez long pour passer.")}});
        // Empty objects are enough here: the refusal comes before any field is checked.
        QTest::newRow("edit") << QByteArray("PUT") << "questions/1" << QJsonValue(QJsonObject());
        QTest::newRow("delete") << QByteArray("DELETE") << "questions/1" << none;
        QTest::newRow("answer") << QByteArray("POST") << "answers"
                                << QJsonValue(QJsonObject{{QStringLiteral("question_id"), 1},
                                                          {QStringLiteral("body"),
                                                           QStringLiteral("Réponse anonyme")}});
        QTest::newRow("vote") << QByteArray("POST") << "answers/vote"
                              << QJsonValue(QJsonObject{{QStringLiteral("answer_id"), 1},
                                                        {QStringLiteral("value"), 1}});
        QTest::newRow("accept") << QByteArray("POST") << "answers/accept"
                                << QJsonValue(QJsonObject());
        QTest::newRow("comment") << QByteArray("POST") << "comments" << QJsonValue(QJsonObject());
        QTest::newRow("publish") << QByteArray("POST") << "listings" << QJsonValue(QJsonObject());
        QTest::newRow("project") << QByteArray("POST") << "projects" << QJsonValue(QJsonObject());
        QTest::newRow("rate") << QByteArray("POST") << "projects/rate" << QJsonValue(QJsonObject());
        QTest::newRow("profile") << QByteArray("PUT") << "profile" << QJsonValue(QJsonObject());
        QTest::newRow("block") << QByteArray("POST") << "blocks" << QJsonValue(QJsonObject());
        QTest::newRow("report") << QByteArray("POST") << "reports" << QJsonValue(QJsonObject());
        QTest::newRow("mark read") << QByteArray("POST") << "notifications/read" << none;
        QTest::newRow("delete account") << QByteArray("DELETE") << "account" << none;
        // The last three rows are reads, but of the caller's own data, so they need a member too.
        QTest::newRow("own profile") << QByteArray("GET") << "profile" << none;
        QTest::newRow("notifications") << QByteArray("GET") << "notifications" << none;
        QTest::newRow("export") << QByteArray("GET") << "account/export" << none;
    }
    void visitorsCannotWrite()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QJsonValue, body);
        // No member is passed, so the request carries only the anon key.
        const Reply r = m_c->api(verb, path, body);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.code(), QStringLiteral("non_authentifie"));
        // Besides the code, the refusal carries a human-readable message.
        QVERIFY(!r.object().value(QStringLiteral("error")).toString().isEmpty());
    }

    void badTokensAreRefusedEvenOnReads()
    {
        // The last three characters of a valid token are replaced, which breaks its signature.
        Member forged = m_ana;
        forged.accessToken.chop(3);
        forged.accessToken += QStringLiteral("abc");
        // Visitors may make this read, yet a bad token is refused rather than treated as a
        // visitor.
        const Reply r = m_c->api("GET", QStringLiteral("questions?sort=new&limit=1"), {}, &forged);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.code(), QStringLiteral("non_authentifie"));
    }

    void duplicateUsername()
    {
        // "ANA" collides with the existing "ana": names are unique without regard to case.
        Reply r =
            m_c->api("PUT", QStringLiteral("profile"),
                     QJsonObject{{QStringLiteral("username"), QStringLiteral("ANA")}}, &m_bruno);
        QCOMPARE(r.status, 409);
        QCOMPARE(r.code(), QStringLiteral("doublon"));
        // A space is not allowed in a name.
        r = m_c->api("PUT", QStringLiteral("profile"),
                     QJsonObject{{QStringLiteral("username"), QStringLiteral("a b")}}, &m_bruno);
        QCOMPARE(r.status, 400);
        // Changing the case of one's own name is allowed.
        r = m_c->api("PUT", QStringLiteral("profile"),
                     QJsonObject{{QStringLiteral("username"), QStringLiteral("Bruno")}}, &m_bruno);
        // From here on Bruno's name is "Bruno"; later tests lowercase it before comparing.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("username")).toString(), QStringLiteral("Bruno"));
    }

    void badBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // messagePart is a fragment the error text must contain. It is in French, the language the
        // client asks for by default.
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("malformed")
            << QByteArray(R"({"title": "Une question", )") << 400 << "json_invalide"
            << "JSON";
        QTest::newRow("not an object") << QByteArray(R"(["title"])") << 400 << "validation"
                                       << "objet JSON";
        QTest::newRow("title too short")
            << QByteArray(R"({"title":"Court","body":"Un corps assez long pour passer."})") << 400
            << "validation"
            << "Titre";
        QTest::newRow("tags not a list")
            << QByteArray(R"({"title":"Une question correcte",)"
                          R"("body":"Un corps assez long pour passer.","tags":"php"})")
            << 400 << "validation"
            << "Tags";
        QTest::newRow("too many tags")
            << QByteArray(
                   R"({"title":"Une question correcte","body":"Un corps assez long pour passer.",)"
                   R"("tags":["a","b","c","d","e","f"]})")
            << 400 << "validation"
            << "5";
        // A body of over 300 KB is refused as a whole with 413.
        QTest::newRow("oversized") << (QByteArray(R"({"title":"Une question correcte","body":")") +
                                       QByteArray(300 * 1024, 'x') + QByteArray(R"("})"))
                                   << 413 << "trop_gros"
                                   << "volumineux";
    }
    void badBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, messagePart);
        // Counted before and after to show that a refused body writes nothing.
        const int before = questions(QStringLiteral("sort=new&limit=100")).size();
        // send() is used so the raw bytes, malformed ones included, go out unchanged.
        const Reply r = m_c->send("POST", QStringLiteral("/functions/v1/api/questions"), body,
                                  m_ana.accessToken);
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        QVERIFY2(r.object().value(QStringLiteral("error")).toString().contains(messagePart),
                 r.body.left(200).constData());
        QCOMPARE(questions(QStringLiteral("sort=new&limit=100")).size(), before);
    }

    void englishMessagesOnRequest()
    {
        // This header replaces the client's default French Accept-Language, because setRawHeader
        // overwrites a header of the same name.
        const Reply r = m_c->api("POST", QStringLiteral("questions"),
                                 QJsonObject{{QStringLiteral("title"), QStringLiteral("Short")}},
                                 &m_ana, {{"Accept-Language", "en-GB,en;q=0.9"}});
        // "Short" is too short a title, and the message comes back in English.
        QCOMPARE(r.status, 400);
        QVERIFY2(r.object()
                     .value(QStringLiteral("error"))
                     .toString()
                     .startsWith(QStringLiteral("Title")),
                 r.body.constData());
    }

    void idempotentWrites()
    {
        const QJsonObject body{
            {QStringLiteral("title"), QStringLiteral("Question envoyée deux fois")},
            {QStringLiteral("body"), QStringLiteral("Le réseau a coupé avant la réponse.")}};
        // The key travels as a header and is tied to the member who sends it.
        const QList<QPair<QByteArray, QByteArray>> key{
            {"Idempotency-Key", "5f0c6f1e-2a4b-4c8d-9e3f-000000000001"}};
        const Reply first = m_c->api("POST", QStringLiteral("questions"), body, &m_ana, key);
        QCOMPARE(first.status, 201);
        // The repeat gets the stored answer back, with the same status and id, marked by the
        // idempotent-replayed header.
        const Reply again = m_c->api("POST", QStringLiteral("questions"), body, &m_ana, key);
        QCOMPARE(again.status, 201);
        QCOMPARE(again.object().value(QStringLiteral("id")),
                 first.object().value(QStringLiteral("id")));
        QCOMPARE(again.header("idempotent-replayed"), QByteArray("true"));
        // The search finds one question, so the repeat created nothing.
        QCOMPARE(questions(QStringLiteral("q=") + q(QStringLiteral("envoyée deux fois"))).size(),
                 1);
        // The same key on another request is a mistake, not a replay.
        QCOMPARE(m_c->api("DELETE",
                          QStringLiteral("questions/%1")
                              .arg(first.object().value(QStringLiteral("id")).toInteger()),
                          {}, &m_ana, key)
                     .status,
                 422);
        // Keys belong to one member: Chloe's identical key is hers.
        const Reply chloes = m_c->api("POST", QStringLiteral("questions"), body, &m_chloe, key);
        // The same key sent by Chloe creates her own question with a new id.
        QCOMPARE(chloes.status, 201);
        QVERIFY(chloes.object().value(QStringLiteral("id")) !=
                first.object().value(QStringLiteral("id")));
        QCOMPARE(questions(QStringLiteral("q=") + q(QStringLiteral("envoyée deux fois"))).size(),
                 2);
        // A refusal is not remembered: once fixed, the same key applies the write.
        const QList<QPair<QByteArray, QByteArray>> key2{{"Idempotency-Key", "second-key"}};
        // An empty body under key2 is refused with 400; the valid body then succeeds under that
        // same key.
        QCOMPARE(m_c->api("POST", QStringLiteral("questions"), QJsonObject{}, &m_ana, key2).status,
                 400);
        QCOMPARE(m_c->api("POST", QStringLiteral("questions"), body, &m_ana, key2).status, 201);
    }

    void searchTextIsJustText()
    {
        // The title holds %, _ and a quote, and the body holds an SQL-like statement, so the
        // literal matching below has something to find.
        const qint64 tricky =
            ask(m_chloe, QStringLiteral("Erreur 100% CPU avec l'opérateur _like_"),
                {QStringLiteral("sql")},
                QStringLiteral("Requête: SELECT * FROM t WHERE a = 'x'; -- pourquoi ?"));
        const QList<QString> hostile = {QStringLiteral("'; DROP TABLE questions; --"),
                                        QStringLiteral("\" OR 1=1 --"),
                                        QStringLiteral("%' OR '1'='1")};
        // Each text shaped like an SQL fragment is searched as plain words. It matches no question
        // and leaves the data in place.
        for (const QString &text : hostile) {
            const Reply r =
                m_c->api("GET", QStringLiteral("questions?sort=new&limit=50&q=") + q(text));
            QCOMPARE(r.status, 200);
            QVERIFY2(r.array().isEmpty(), qPrintable(text));
        }
        // The table is still there, whole.
        QVERIFY(questions(QStringLiteral("sort=new&limit=100")).size() > 5);
        // Wildcards and quotes are matched literally.
        QCOMPARE(idList(questions(QStringLiteral("q=") + q(QStringLiteral("100%")))),
                 QList<qint64>{tricky});
        // The underscore is matched as itself, not as a single-character wildcard.
        QCOMPARE(idList(questions(QStringLiteral("q=") + q(QStringLiteral("_like_")))),
                 QList<qint64>{tricky});
        QCOMPARE(idList(questions(QStringLiteral("q=") + q(QStringLiteral("a = 'x';")))),
                 QList<qint64>{tricky});
        // "%25" decodes to a single %, which only the tricky question contains.
        QVERIFY(questions(QStringLiteral("q=%25")).size() == 1);
        // Case and accents do not matter; every word must match.
        QCOMPARE(idList(questions(QStringLiteral("q=") + q(QStringLiteral("OPERATEUR cpu")))),
                 QList<qint64>{tricky});
        // Adding a word no question contains turns a match into nothing.
        QVERIFY(
            questions(QStringLiteral("q=") + q(QStringLiteral("opérateur introuvable"))).isEmpty());
    }

    void sortsFiltersAndPaging()
    {
        // A fresh set in a country nobody else uses, so the filters can be checked exactly.
        Member dia = join(QStringLiteral("dia"));
        // Dia is a new member, so the country filter below sees only her three questions. The
        // country, given in lowercase without its accent, is stored under its canonical name.
        QCOMPARE(m_c->api("PUT", QStringLiteral("profile"),
                          QJsonObject{{QStringLiteral("country"), QStringLiteral("cote d'ivoire")}},
                          &dia)
                     .object()
                     .value(QStringLiteral("country"))
                     .toString(),
                 QStringLiteral("Côte d’Ivoire"));
        // Asked in this order, so newest first reads solved, answered, plain.
        const qint64 plain =
            ask(dia, QStringLiteral("Première question sans réponse"), {QStringLiteral("flutter")});
        const qint64 answered =
            ask(dia, QStringLiteral("Deuxième question avec réponse"), {QStringLiteral("flutter")});
        const qint64 solved =
            ask(dia, QStringLiteral("Troisième question résolue"), {QStringLiteral("php")});
        const qint64 a1 = answer(m_bruno, answered, QStringLiteral("Une réponse utile"));
        const qint64 a2 = answer(m_chloe, solved, QStringLiteral("La bonne réponse"));
        // Two up-votes make the answered question the top one.
        for (const Member *m : {&m_ana, &m_chloe})
            m_c->api("POST", QStringLiteral("answers/vote"),
                     QJsonObject{{QStringLiteral("answer_id"), a1}, {QStringLiteral("value"), 1}},
                     m);
        m_c->api(
            "POST", QStringLiteral("answers/accept"),
            QJsonObject{{QStringLiteral("question_id"), solved}, {QStringLiteral("answer_id"), a2}},
            &dia);

        // The country code, the English name and the space slug all select the same country.
        for (const QString &country : {QStringLiteral("CI"), QStringLiteral("Ivory Coast"),
                                       QStringLiteral("pays-cote-d-ivoire")}) {
            const QString base = QStringLiteral("country=") + q(country) + QStringLiteral("&sort=");
            QCOMPARE(idList(questions(base + QStringLiteral("new"))),
                     (QList<qint64>{solved, answered, plain}));
            QCOMPARE(idList(questions(base + QStringLiteral("top"))).first(), answered);
            // Only the question with no answer counts as unanswered, and only the one with an
            // accepted answer counts as solved.
            QCOMPARE(idList(questions(base + QStringLiteral("unanswered"))), QList<qint64>{plain});
            QCOMPARE(idList(questions(base + QStringLiteral("solved"))), QList<qint64>{solved});
        }
        // Country and tag together leave the two flutter questions, newest first.
        QCOMPARE(idList(questions(QStringLiteral("country=CI&tag=flutter&sort=new"))),
                 (QList<qint64>{answered, plain}));
        const QJsonObject first =
            questions(QStringLiteral("country=CI&sort=new")).first().toObject();
        QCOMPARE(first.value(QStringLiteral("profiles"))
                     .toObject()
                     .value(QStringLiteral("country"))
                     .toString(),
                 QStringLiteral("Côte d’Ivoire"));
        // The newest question here is the solved one, with its single answer.
        QCOMPARE(first.value(QStringLiteral("answers_count")).toInt(), 1);
        // An unknown sort and a limit that is not a number are both refused.
        QCOMPARE(m_c->api("GET", QStringLiteral("questions?sort=oldest")).status, 400);
        QCOMPARE(m_c->api("GET", QStringLiteral("questions?limit=abc")).status, 400);

        // Pages of 4 walk the whole list once, in order.
        const QList<qint64> all = idList(questions(QStringLiteral("sort=new&limit=100")));
        QList<qint64> walked;
        // Offsets 0, 4, 8 and so on up to the end. If a page skipped or repeated a row, the joined
        // list would differ from the full one.
        for (int offset = 0; offset < all.size(); offset += 4) {
            const QJsonArray page =
                questions(QStringLiteral("sort=new&limit=4&offset=%1").arg(offset));
            QVERIFY(page.size() <= 4);
            walked += idList(page);
        }
        QCOMPARE(walked, all);
    }

    void listings()
    {
        // A new member publishes all of this test's opportunities.
        Member ed = join(QStringLiteral("edouard"));
        // Starts from a valid opportunity, and each call adds or overrides fields.
        const auto publish = [&](const QJsonObject &fields) {
            QJsonObject body{{QStringLiteral("section"), QStringLiteral("opportunity")},
                             {QStringLiteral("kind"), QStringLiteral("Hackathon")},
                             {QStringLiteral("title"), QStringLiteral("Hackathon de test")}};
            for (auto it = fields.begin(); it != fields.end(); ++it)
                body.insert(it.key(), *it);
            return m_c->api("POST", QStringLiteral("listings"), body, &ed);
        };
        // Both dates are past, so the status comes back as "ended" at once.
        Reply r = publish({{QStringLiteral("start_date"), day(-10)},
                           {QStringLiteral("end_date"), day(-1)},
                           {QStringLiteral("country"), QStringLiteral("Niger")}});
        QCOMPARE(r.status, 201);
        QCOMPARE(r.object().value(QStringLiteral("status")).toString(), QStringLiteral("ended"));
        const qint64 ended = r.object().value(QStringLiteral("id")).toInteger();
        // A listing that ends today still counts as ongoing. "NE" is a country code, read as
        // Niger.
        const qint64 endsToday = publish({{QStringLiteral("end_date"), day(0)},
                                          {QStringLiteral("country"), QStringLiteral("NE")}})
                                     .object()
                                     .value(QStringLiteral("id"))
                                     .toInteger();
        // Starting tomorrow makes it upcoming; "ALL" marks an offer open to every country.
        const qint64 upcoming = publish({{QStringLiteral("start_date"), day(1)},
                                         {QStringLiteral("country"), QStringLiteral("ALL")}})
                                    .object()
                                    .value(QStringLiteral("id"))
                                    .toInteger();
        // Without dates a listing counts as ongoing. Its tag and link are checked on the Mali
        // entry below.
        const qint64 undated =
            publish({{QStringLiteral("country"), QStringLiteral("Mali")},
                     {QStringLiteral("tags"), QJsonArray{QStringLiteral("Data")}},
                     {QStringLiteral("link"), QStringLiteral("https://example.org/inscription")}})
                .object()
                .value(QStringLiteral("id"))
                .toInteger();
        const auto ids = [&](const QString &query) {
            return idsOf(
                m_c->api("GET", QStringLiteral("listings?section=opportunity&") + query).array());
        };
        QVERIFY(ids(QStringLiteral("status=ended")).contains(ended));
        QVERIFY(!ids(QStringLiteral("status=ended")).contains(endsToday));
        QVERIFY(ids(QStringLiteral("status=ongoing")).contains(endsToday));
        QVERIFY(ids(QStringLiteral("status=ongoing")).contains(undated));
        // Intersected with this test's ids, so "upcoming" is judged only among them.
        QCOMPARE(
            ids(QStringLiteral("status=upcoming")).intersect({ended, endsToday, upcoming, undated}),
            QSet<qint64>{upcoming});
        // A country filter also shows what is open to everyone.
        QCOMPARE(ids(QStringLiteral("country=") + q(QStringLiteral("niger"))),
                 (QSet<qint64>{ended, endsToday, upcoming}));
        // Filters combine: only the Niger listing that ends today is ongoing. The lowercase
        // "niger" above matched the same country.
        QCOMPARE(ids(QStringLiteral("country=NE&status=ongoing")), QSet<qint64>{endsToday});
        // Asking for ALL returns only listings open to all, not every country's listings.
        QCOMPARE(ids(QStringLiteral("country=ALL")), QSet<qint64>{upcoming});

        // ML is read as Mali; only one listing has that country.
        const QJsonObject mali =
            m_c->api("GET", QStringLiteral("listings?section=opportunity&country=ML"))
                .array()
                .first()
                .toObject();
        QCOMPARE(mali.value(QStringLiteral("country")).toString(), QStringLiteral("Mali"));
        // The tag "Data" was stored lowercased.
        QCOMPARE(mali.value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("data")});
        QCOMPARE(mali.value(QStringLiteral("link")).toString(),
                 QStringLiteral("https://example.org/inscription"));
        QCOMPARE(mali.value(QStringLiteral("profiles"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("edouard"));

        // Mentor offers carry no dates; refusals name their field.
        r = m_c->api("POST", QStringLiteral("listings"),
                     QJsonObject{{QStringLiteral("section"), QStringLiteral("mentor")},
                                 {QStringLiteral("kind"), QStringLiteral("Collab")},
                                 {QStringLiteral("title"), QStringLiteral("Cherche un binôme")},
                                 {QStringLiteral("start_date"), day(3)}},
                     &ed);
        QCOMPARE(r.status, 201);
        // A mentor offer stores no start date, even when one is sent.
        QVERIFY(r.object().value(QStringLiteral("start_date")).isNull());
        // A start date after the end date is refused.
        QCOMPARE(
            publish({{QStringLiteral("start_date"), day(2)}, {QStringLiteral("end_date"), day(1)}})
                .status,
            400);
        // Each of these is refused with 400: an unknown country, a javascript: link, a date that
        // does not exist such as 30 February, and an unknown section.
        QCOMPARE(publish({{QStringLiteral("country"), QStringLiteral("Atlantide")}}).status, 400);
        QCOMPARE(publish({{QStringLiteral("link"), QStringLiteral("javascript:alert(1)")}}).status,
                 400);
        QCOMPARE(publish({{QStringLiteral("start_date"), QStringLiteral("2025-02-30")}}).status,
                 400);
        QCOMPARE(m_c->api("GET", QStringLiteral("listings?section=jobs")).status, 400);
    }

    void projectsAndRatings()
    {
        // The tags "Flutter" and "mobile money" come back as "flutter" and "mobile-money".
        Reply r = m_c->api(
            "POST", QStringLiteral("projects"),
            QJsonObject{
                {QStringLiteral("title"), QStringLiteral("Kalanfe")},
                {QStringLiteral("description"), QStringLiteral("Tontine en ligne")},
                {QStringLiteral("url"), QStringLiteral("https://github.com/example/kalanfe")},
                {QStringLiteral("tags"),
                 QJsonArray{QStringLiteral("Flutter"), QStringLiteral("mobile money")}}},
            &m_ana);
        QCOMPARE(r.status, 201);
        const qint64 pid = r.object().value(QStringLiteral("id")).toInteger();
        const auto rate = [&](const Member &m, int stars) {
            return m_c->api(
                "POST", QStringLiteral("projects/rate"),
                QJsonObject{{QStringLiteral("project_id"), pid}, {QStringLiteral("stars"), stars}},
                &m);
        };
        // The author cannot rate her own project.
        QCOMPARE(rate(m_ana, 5).code(), QStringLiteral("interdit"));
        // Stars run from 1 to 5, so 6 and 0 are refused.
        QCOMPARE(rate(m_bruno, 6).status, 400);
        QCOMPARE(rate(m_bruno, 0).status, 400);
        QCOMPARE(rate(m_bruno, 4).status, 200);
        // Each member has one rating. Bruno's second rating replaces his first, so the project
        // holds his 5 and Chloe's 3.
        QCOMPARE(rate(m_bruno, 5).status, 200); // replaces Bruno's 4
        QCOMPARE(rate(m_chloe, 3).status, 200);
        QJsonObject project;
        // The new project is looked for among the first 30 returned.
        for (const QJsonValue &p : m_c->api("GET", QStringLiteral("projects?limit=30")).array()) {
            if (p.toObject().value(QStringLiteral("id")).toInteger() == pid)
                project = p.toObject();
        }
        QCOMPARE(project.value(QStringLiteral("tags")).toArray(),
                 (QJsonArray{QStringLiteral("flutter"), QStringLiteral("mobile-money")}));
        QList<int> stars;
        for (const QJsonValue &s : project.value(QStringLiteral("project_ratings")).toArray())
            stars.append(s.toObject().value(QStringLiteral("stars")).toInt());
        std::sort(stars.begin(), stars.end());
        QCOMPARE(stars, (QList<int>{3, 5}));
        QCOMPARE(project.value(QStringLiteral("profiles"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("ana"));
        // A two-letter title is too short.
        QCOMPARE(m_c->api("POST", QStringLiteral("projects"),
                          QJsonObject{{QStringLiteral("title"), QStringLiteral("ab")}}, &m_ana)
                     .status,
                 400);
        // The limit caps the length of the list.
        QCOMPARE(m_c->api("GET", QStringLiteral("projects?limit=2")).array().size(), 2);
    }

    void spacesContributorsAndStats()
    {
        // Country spaces are counted by slug; every other kind is counted as tech.
        const QJsonArray spaces = m_c->api("GET", QStringLiteral("spaces")).array();
        QSet<QString> countrySlugs;
        int tech = 0;
        for (const QJsonValue &v : spaces) {
            const QJsonObject s = v.toObject();
            if (s.value(QStringLiteral("kind")).toString() == QLatin1String("country"))
                countrySlugs.insert(s.value(QStringLiteral("slug")).toString());
            else
                ++tech;
            // Every space carries each of these fields.
            for (const char *key :
                 {"slug", "kind", "name", "members", "weekly", "desc_fr", "desc_en"})
                QVERIFY2(s.contains(QLatin1String(key)), key);
        }
        // There are 54 country spaces. The slugs below start with "pays-" and show accents
        // removed, with spaces and apostrophes turned into hyphens.
        QCOMPARE(countrySlugs.size(), 54);
        for (const char *slug : {"pays-cote-d-ivoire", "pays-sao-tome-et-principe", "pays-rd-congo",
                                 "pays-guinee-equatoriale", "pays-afrique-du-sud", "pays-egypte"})
            QVERIFY2(countrySlugs.contains(QLatin1String(slug)), slug);
        QVERIFY(tech >= 8);

        // Côte d'Ivoire has Dia (from the sorting test) and her questions of this week.
        const QJsonObject ci =
            m_c->api("GET", QStringLiteral("spaces/pays-cote-d-ivoire")).object();
        QCOMPARE(ci.value(QStringLiteral("name")).toString(), QStringLiteral("Côte d’Ivoire"));
        QCOMPARE(ci.value(QStringLiteral("code")).toString(), QStringLiteral("CI"));
        // The single member is Dia, and the three weekly questions are the ones she asked in the
        // sorting test.
        QCOMPARE(ci.value(QStringLiteral("members")).toInt(), 1);
        QCOMPARE(ci.value(QStringLiteral("weekly")).toInt(), 3);
        QVERIFY(ci.contains(QStringLiteral("listings_count")));
        QVERIFY(ci.value(QStringLiteral("top_contributors")).isArray());
        // A tech space is tied to a tag; Dia's two flutter questions count toward its week.
        const QJsonObject flutter = m_c->api("GET", QStringLiteral("spaces/flutter")).object();
        QCOMPARE(flutter.value(QStringLiteral("tag")).toString(), QStringLiteral("flutter"));
        QVERIFY(flutter.value(QStringLiteral("weekly")).toInt() >= 2);
        // An unknown slug gives 404.
        QCOMPARE(m_c->api("GET", QStringLiteral("spaces/pays-atlantide")).status, 404);

        // Bruno earned up-votes and an acceptance: he leads the contributors.
        const QJsonArray top = m_c->api("GET", QStringLiteral("contributors?limit=5")).array();
        QVERIFY(!top.isEmpty() && top.size() <= 5);
        // Lowercased because duplicateUsername renamed him "Bruno".
        QCOMPARE(top.first().toObject().value(QStringLiteral("username")).toString().toLower(),
                 QStringLiteral("bruno"));
        // Each reputation must be positive and never higher than the one before it.
        int previous = INT_MAX;
        for (const QJsonValue &c : top) {
            const int rep = c.toObject().value(QStringLiteral("rep")).toInt();
            QVERIFY(rep > 0 && rep <= previous);
            previous = rep;
        }
        const QJsonObject stats = m_c->api("GET", QStringLiteral("stats")).object();
        // Only lower bounds are checked, since other tests keep adding data.
        QVERIFY(stats.value(QStringLiteral("members")).toInt() >= 5);
        QVERIFY(stats.value(QStringLiteral("countries")).toInt() >= 1);
        QVERIFY(stats.value(QStringLiteral("solved")).toInt() >= 1);
        QVERIFY(stats.value(QStringLiteral("projects")).toInt() >= 1);
    }

    void profiles()
    {
        // One experience entry with a null end and url and an empty description; the same array
        // must come back unchanged.
        const QJsonArray cv{
            QJsonObject{{QStringLiteral("id"), QStringLiteral("e1")},
                        {QStringLiteral("type"), QStringLiteral("experience")},
                        {QStringLiteral("title"), QStringLiteral("Développeuse mobile")},
                        {QStringLiteral("org"), QStringLiteral("Wave")},
                        {QStringLiteral("start"), QStringLiteral("2021-03")},
                        {QStringLiteral("end"), QJsonValue::Null},
                        {QStringLiteral("current"), true},
                        {QStringLiteral("description"), QString()},
                        {QStringLiteral("url"), QJsonValue::Null}}};
        // The name is trimmed, the code "SN" is stored as the country's name, years_exp 0 is
        // valid, and an empty github_url is stored as null.
        Reply r =
            m_c->api("PUT", QStringLiteral("profile"),
                     QJsonObject{{QStringLiteral("full_name"), QStringLiteral("  Chloé Diallo ")},
                                 {QStringLiteral("country"), QStringLiteral("SN")},
                                 {QStringLiteral("headline"), QStringLiteral("Dev Flutter")},
                                 {QStringLiteral("bio"), QStringLiteral("Ma bio privée")},
                                 {QStringLiteral("bio_public"), false},
                                 {QStringLiteral("stack"), QJsonArray{QStringLiteral("Flutter")}},
                                 {QStringLiteral("languages"),
                                  QJsonArray{QStringLiteral("Français"), QStringLiteral("Wolof")}},
                                 {QStringLiteral("years_exp"), 0},
                                 {QStringLiteral("open_to"), QJsonArray{QStringLiteral("mentor")}},
                                 {QStringLiteral("github_url"), QString()},
                                 {QStringLiteral("cv"), cv},
                                 {QStringLiteral("cv_public"), true}},
                     &m_chloe);
        QCOMPARE(r.status, 200);
        const QJsonObject own = r.object();
        QCOMPARE(own.value(QStringLiteral("full_name")).toString(), QStringLiteral("Chloé Diallo"));
        QCOMPARE(own.value(QStringLiteral("country")).toString(), QStringLiteral("Sénégal"));
        QCOMPARE(own.value(QStringLiteral("bio_public")).toBool(), false);
        QCOMPARE(own.value(QStringLiteral("years_exp")).toInt(), 0);
        QVERIFY(own.value(QStringLiteral("github_url")).isNull());
        QCOMPARE(own.value(QStringLiteral("cv")).toArray(), cv);
        // The photo alone leaves the rest as it was.
        r = m_c->api(
            "PUT", QStringLiteral("profile"),
            QJsonObject{{QStringLiteral("avatar_url"), QStringLiteral("http://127.0.0.1/a.jpg")}},
            &m_chloe);
        // A body with only avatar_url changes that field alone.
        QCOMPARE(r.object().value(QStringLiteral("headline")).toString(),
                 QStringLiteral("Dev Flutter"));

        // Looked up without regard to case; the stored name comes back in lowercase.
        QJsonObject pub = m_c->api("GET", QStringLiteral("profile/CHLOE")).object();
        QJsonObject p = pub.value(QStringLiteral("profile")).toObject();
        QCOMPARE(p.value(QStringLiteral("username")).toString(), QStringLiteral("chloe"));
        // bio is hidden while bio_public is false and the cv is shown while cv_public is true; the
        // email never appears.
        QVERIFY(!p.contains(QStringLiteral("bio")));
        QCOMPARE(p.value(QStringLiteral("cv")).toArray(), cv);
        QVERIFY(!p.contains(QStringLiteral("email")));
        QVERIFY(pub.value(QStringLiteral("rep")).isDouble());
        // The public profile lists questions Chloe asked in earlier tests.
        QVERIFY(!pub.value(QStringLiteral("questions")).toArray().isEmpty());

        // Flipping both flags swaps what visitors see.
        m_c->api(
            "PUT", QStringLiteral("profile"),
            QJsonObject{{QStringLiteral("bio_public"), true}, {QStringLiteral("cv_public"), false}},
            &m_chloe);
        p = m_c->api("GET", QStringLiteral("profile/chloe"))
                .object()
                .value(QStringLiteral("profile"))
                .toObject();
        QCOMPARE(p.value(QStringLiteral("bio")).toString(), QStringLiteral("Ma bio privée"));
        QVERIFY(!p.contains(QStringLiteral("cv")));
        // A name that matches no member gives 404.
        QCOMPARE(
            m_c->api("GET", QStringLiteral("profile/") + q(QStringLiteral("nobody here"))).status,
            404);

        const auto refused = [&](const QJsonObject &body) {
            return m_c->api("PUT", QStringLiteral("profile"), body, &m_chloe).status;
        };
        // Each body breaks one rule: 61 years of experience, a country outside the accepted list,
        // an ftp URL, an unknown open_to value, and a cv entry with an empty title.
        QCOMPARE(refused({{QStringLiteral("years_exp"), 61}}), 400);
        QCOMPARE(refused({{QStringLiteral("country"), QStringLiteral("France")}}), 400);
        QCOMPARE(refused({{QStringLiteral("website_url"), QStringLiteral("ftp://x")}}), 400);
        QCOMPARE(refused({{QStringLiteral("open_to"), QJsonArray{QStringLiteral("hire")}}}), 400);
        QCOMPARE(refused({{QStringLiteral("cv"),
                           QJsonArray{QJsonObject{{QStringLiteral("title"), QString()}}}}}),
                 400);
    }

    void blocksAndReports()
    {
        // Two new members, so the blocks cannot disturb the shared ones.
        Member fode = join(QStringLiteral("fode"));
        Member gaby = join(QStringLiteral("gaby"));
        const qint64 fq = ask(fode, QStringLiteral("Question de Fodé à masquer"));
        const qint64 gq = ask(gaby, QStringLiteral("Question de Gaby pour tester"));
        answer(fode, gq, QStringLiteral("Réponse de Fodé sur la question de Gaby"));

        Reply r = m_c->api("POST", QStringLiteral("blocks"),
                           QJsonObject{{QStringLiteral("user_id"), fode.id}}, &gaby);
        QCOMPARE(r.status, 201);
        // Blocking twice still answers 201 and leaves a single block, as the list below shows.
        QCOMPARE(m_c->api("POST", QStringLiteral("blocks"),
                          QJsonObject{{QStringLiteral("user_id"), fode.id}}, &gaby)
                     .status,
                 201);
        // A member cannot block herself.
        QCOMPARE(m_c->api("POST", QStringLiteral("blocks"),
                          QJsonObject{{QStringLiteral("user_id"), gaby.id}}, &gaby)
                     .status,
                 400);
        const QJsonArray blocked = m_c->api("GET", QStringLiteral("blocks"), {}, &gaby).array();
        QCOMPARE(blocked.size(), 1);
        QCOMPARE(blocked.first()
                     .toObject()
                     .value(QStringLiteral("profile"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("fode"));

        // Gaby no longer sees Fodé: his question, his answer, his notification.
        QCOMPARE(m_c->api("GET", QStringLiteral("questions/%1").arg(fq), {}, &gaby).status, 404);
        QVERIFY(!idsOf(questions(QStringLiteral("sort=new&limit=100"), &gaby)).contains(fq));
        // The block hides Fodé's content from Gaby only; a visitor still sees his question.
        QVERIFY(idsOf(questions(QStringLiteral("sort=new&limit=100"))).contains(fq));
        QVERIFY(m_c->api("GET", QStringLiteral("questions/%1").arg(gq), {}, &gaby)
                    .object()
                    .value(QStringLiteral("answers"))
                    .toArray()
                    .isEmpty());
        QVERIFY(notificationsOf(gaby).isEmpty());
        // A blocked member's new actions no longer notify.
        answer(fode, gq, QStringLiteral("Une deuxième réponse de Fodé"));
        // The second answer came while the block held, so it created no notification.
        QCOMPARE(m_c->api("DELETE", QStringLiteral("blocks/") + fode.id, {}, &gaby).status, 204);
        // After unblocking, the first answer's notification shows again and is the only one, and
        // both answers are visible.
        QCOMPARE(notificationsOf(gaby).size(), 1);
        QCOMPARE(m_c->api("GET", QStringLiteral("questions/%1").arg(gq), {}, &gaby)
                     .object()
                     .value(QStringLiteral("answers"))
                     .toArray()
                     .size(),
                 2);

        const auto report = [&](const QString &type, const QJsonValue &target) {
            return m_c->api(
                "POST", QStringLiteral("reports"),
                QJsonObject{{QStringLiteral("target_type"), type},
                            {QStringLiteral("target_id"), target},
                            {QStringLiteral("reason"), QStringLiteral("spam: publicité")}},
                &gaby);
        };
        // target_id is an integer for a question and the member id text for a user.
        QCOMPARE(report(QStringLiteral("question"), fq).status, 201);
        QCOMPARE(report(QStringLiteral("user"), fode.id).status, 201);
        // A missing target gives 404 and an unknown target type gives 400.
        QCOMPARE(report(QStringLiteral("question"), 999999).status, 404);
        QCOMPARE(report(QStringLiteral("planet"), fq).status, 400);
    }

    void exportAndDeleteAccount()
    {
        // A new member whose question, answer and comment all go with his account below.
        Member hugo = join(QStringLiteral("hugo"));
        const qint64 hq = ask(hugo, QStringLiteral("Question de Hugo avant départ"));
        const qint64 onAnas = ask(m_ana, QStringLiteral("Question d’Ana pour Hugo"));
        const qint64 ha = answer(hugo, onAnas, QStringLiteral("Réponse de Hugo qui partira"));
        m_c->api("POST", QStringLiteral("comments"),
                 QJsonObject{{QStringLiteral("question_id"), onAnas},
                             {QStringLiteral("body"), QStringLiteral("Commentaire de Hugo")}},
                 &hugo);
        // Hugo's answer and comment on Ana's question notified her.
        QVERIFY(!notificationsOf(m_ana).isEmpty());
        const int anaNotes = notificationsOf(m_ana).size();

        const QJsonObject data =
            m_c->api("GET", QStringLiteral("account/export"), {}, &hugo).object();
        QCOMPARE(data.value(QStringLiteral("account"))
                     .toObject()
                     .value(QStringLiteral("email"))
                     .toString(),
                 hugo.email);
        QCOMPARE(data.value(QStringLiteral("profile"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("hugo"));
        QCOMPARE(idsOf(data.value(QStringLiteral("questions")).toArray()), QSet<qint64>{hq});
        QCOMPARE(idsOf(data.value(QStringLiteral("answers")).toArray()), QSet<qint64>{ha});
        QCOMPARE(data.value(QStringLiteral("comments")).toArray().size(), 1);
        // The serialised export contains no password field.
        QVERIFY(!QString::fromUtf8(compact(data)).contains(QStringLiteral("password")));

        // Deleting the account also removes his question, his answer on Ana's question, and his
        // profile.
        QCOMPARE(m_c->api("DELETE", QStringLiteral("account"), {}, &hugo).status, 204);
        QCOMPARE(m_c->api("GET", QStringLiteral("questions/%1").arg(hq)).status, 404);
        QCOMPARE(m_c->api("GET", QStringLiteral("questions/%1").arg(onAnas))
                     .object()
                     .value(QStringLiteral("answers"))
                     .toArray()
                     .size(),
                 0);
        QCOMPARE(m_c->api("GET", QStringLiteral("profile/hugo")).status, 404);
        // His old token no longer authenticates.
        QCOMPARE(m_c->api("GET", QStringLiteral("profile"), {}, &hugo).code(),
                 QStringLiteral("non_authentifie"));
        // The two notifications caused by his answer and comment are gone as well.
        QCOMPARE(notificationsOf(m_ana).size(), anaNotes - 2);
        // Signing in with his password now fails with 400.
        QCOMPARE(m_c->send("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                           compact(QJsonObject{
                               {QStringLiteral("email"), hugo.email},
                               {QStringLiteral("password"), QStringLiteral("secret123")}}))
                     .status,
                 400);
        // The name is free again.
        bool ok = false;
        // A new sign-up with the same name succeeds.
        m_c->signUp(QStringLiteral("hugo"), &ok);
        QVERIFY(ok);
    }

    void writeLimitPerMember()
    {
        // Runs on a server of its own, started with a write limit of 3, so other tests cannot
        // disturb the count.
        zvtest::TestServer limited;
        QVERIFY2(limited.start({QStringLiteral("--write-limit"), QStringLiteral("3")}),
                 qPrintable(limited.errorString()));
        Client c(limited.url(), limited.anonKey());
        bool ok = false;
        const Member ida = c.signUp(QStringLiteral("ida"), &ok);
        QVERIFY(ok);
        const Member joel = c.signUp(QStringLiteral("joel"), &ok);
        QVERIFY(ok);
        const QJsonObject body{{QStringLiteral("section"), QStringLiteral("mentor")},
                               {QStringLiteral("kind"), QStringLiteral("Mentor")},
                               {QStringLiteral("title"), QStringLiteral("Mentorat")}};
        // Three writes pass; the fourth is refused with 429 and a Retry-After of at least one
        // second.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c.api("POST", QStringLiteral("listings"), body, &ida).status, 201);
        const Reply r = c.api("POST", QStringLiteral("listings"), body, &ida);
        QCOMPARE(r.status, 429);
        QCOMPARE(r.code(), QStringLiteral("trop_de_requetes"));
        QVERIFY(r.header("retry-after").toInt() >= 1);
        // Reads go on, and the limit is per member.
        QCOMPARE(c.api("GET", QStringLiteral("listings?section=mentor"), {}, &ida).array().size(),
                 3);
        // Ida can still read her three listings, and Joel still has writes of his own.
        QCOMPARE(c.api("POST", QStringLiteral("listings"), body, &joel).status, 201);
    }

    // The change feed the realtime channels will read: every committed change of a watched
    // table, cascades included, once, and nothing of a rolled-back write.
    void changeFeedSeesEveryDoor()
    {
        // Runs in process on its own database file, without HTTP.
        QTemporaryDir dir;
        Database db(dir.filePath(QStringLiteral("feed.db")));
        db.open();
        Schema::migrate(db);
        ChangeBus bus(db);
        // Collects every event the bus emits, in order.
        QList<ChangeEvent> seen;
        connect(&bus, &ChangeBus::changed, this, [&seen](const ChangeEvent &e) { seen.append(e); });
        const QString a = AuthService::createMember(db, QStringLiteral("a@example.test"), {}, {},
                                                    QStringLiteral("aaa"), true);
        const QString b = AuthService::createMember(db, QStringLiteral("b@example.test"), {}, {},
                                                    QStringLiteral("bbb"), true);
        const QString insert = QStringLiteral("INSERT INTO notifications (user_id, actor_id, type, "
                                              "created_at) VALUES (?, ?, 'answer', ?)");
        // This insert becomes the INSERT event, with read_at still null.
        const qint64 id = db.insert(insert, {a, b, Clock::nowIso()});
        // Setting read_at gives the UPDATE event, whose old record still has read_at null.
        db.exec(QStringLiteral("UPDATE notifications SET read_at = ?"), {Clock::nowIso()});
        // The insert inside this transaction is rolled back by the throw, so it must produce no
        // event.
        try {
            db.transaction([&] {
                db.insert(insert, {a, b, Clock::nowIso()});
                throw std::runtime_error("abandoned");
            });
        } catch (const std::runtime_error &) {
        }
        // Removing the actor removes the notification through its foreign key.
        db.exec(QStringLiteral("DELETE FROM users WHERE id = ?"), {b});
        // flush() delivers the pending events. Exactly three arrive, none of them for the user
        // rows or the rolled-back insert.
        bus.flush();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0].type, QStringLiteral("INSERT"));
        QCOMPARE(seen[0].table, QStringLiteral("notifications"));
        QCOMPARE(seen[0].record.value(QStringLiteral("id")).toInteger(), id);
        QCOMPARE(seen[0].record.value(QStringLiteral("user_id")).toString(), a);
        QVERIFY(seen[0].record.value(QStringLiteral("read_at")).isNull());
        QCOMPARE(seen[1].type, QStringLiteral("UPDATE"));
        QVERIFY(seen[1].record.value(QStringLiteral("read_at")).isString());
        QVERIFY(seen[1].oldRecord.value(QStringLiteral("read_at")).isNull());
        QCOMPARE(seen[2].type, QStringLiteral("DELETE"));
        QCOMPARE(seen[2].oldRecord.value(QStringLiteral("id")).toInteger(), id);
        // The deletion carries a commit timestamp.
        QVERIFY(!seen[2].commitTimestamp.isEmpty());
        // A second flush delivers nothing more, so each change is reported once.
        bus.flush();
        QCOMPARE(seen.size(), 3);
    }

    void demoData()
    {
        // A separate server loaded with the demo data.
        zvtest::TestServer demo;
        QVERIFY2(demo.start({QStringLiteral("--seed"), QStringLiteral("demo")}),
                 qPrintable(demo.errorString()));
        Client c(demo.url(), demo.anonKey());
        // Enough questions to page through, in every state.
        QList<qint64> walked;
        // Reads pages of 20 until a short page ends the walk.
        for (int offset = 0;; offset += 20) {
            const QJsonArray page =
                c.api("GET", QStringLiteral("questions?sort=new&limit=20&offset=%1").arg(offset))
                    .array();
            walked += idList(page);
            if (page.size() < 20)
                break;
        }
        QVERIFY2(walked.size() >= 60, qPrintable(QString::number(walked.size())));
        // No question appears on two pages.
        QCOMPARE(QSet<qint64>(walked.begin(), walked.end()).size(), walked.size());
        QVERIFY(
            !c.api("GET", QStringLiteral("questions?sort=unanswered&limit=5")).array().isEmpty());
        QVERIFY(!c.api("GET", QStringLiteral("questions?sort=solved&limit=5")).array().isEmpty());
        // The top question must have an answer with a positive score.
        const QJsonObject top =
            c.api("GET", QStringLiteral("questions?sort=top&limit=1")).array().first().toObject();
        const QJsonObject bundle =
            c.api("GET",
                  QStringLiteral("questions/%1").arg(top.value(QStringLiteral("id")).toInteger()))
                .object();
        QVERIFY(!bundle.value(QStringLiteral("answers")).toArray().isEmpty());
        QVERIFY(bundle.value(QStringLiteral("answers"))
                    .toArray()
                    .first()
                    .toObject()
                    .value(QStringLiteral("score"))
                    .toInt() > 0);

        QSet<QString> statuses;
        for (const QJsonValue &l :
             c.api("GET", QStringLiteral("listings?section=opportunity&limit=100")).array())
            statuses.insert(l.toObject().value(QStringLiteral("status")).toString());
        // The opportunities cover all three statuses.
        QCOMPARE(statuses, (QSet<QString>{QStringLiteral("upcoming"), QStringLiteral("ongoing"),
                                          QStringLiteral("ended")}));
        QVERIFY(!c.api("GET", QStringLiteral("listings?section=mentor")).array().isEmpty());
        // At least one project carries ratings.
        bool rated = false;
        for (const QJsonValue &p : c.api("GET", QStringLiteral("projects")).array())
            rated =
                rated || !p.toObject().value(QStringLiteral("project_ratings")).toArray().isEmpty();
        QVERIFY(rated);
        int countriesWithMembers = 0;
        for (const QJsonValue &s : c.api("GET", QStringLiteral("spaces")).array()) {
            if (s.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("country") &&
                s.toObject().value(QStringLiteral("members")).toInt() > 0)
                ++countriesWithMembers;
        }
        // At least ten country spaces have members.
        QVERIFY(countriesWithMembers >= 10);
        QCOMPARE(c.api("GET", QStringLiteral("contributors?limit=5")).array().size(), 5);
        const QJsonObject stats = c.api("GET", QStringLiteral("stats")).object();

        // Loaded once: a restart with --seed demo adds nothing.
        QVERIFY2(demo.restart(), qPrintable(demo.errorString()));
        Client again(demo.url(), demo.anonKey());
        // The stats read before the restart must come back identical, so the seed was not applied
        // a second time.
        QCOMPARE(again.api("GET", QStringLiteral("stats")).object(), stats);
    }
};

QTEST_GUILESS_MAIN(TestServerApi)
#include "tst_server_api.moc"
