// zanvelo-server as a process and its auth service, over loopback HTTP: the command line,
// the keys of the data folder, sign-up, sign-in, rotating refresh tokens, sign-out scopes,
// the current user, password change, recovery links, confirmation mode, and a log that
// never shows a secret.

#include "server_client.h"

#include "core/jwt.h"
#include "support/test_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Decodes the middle, dot-separated part of a token as base64url JSON without checking the
// signature. A string with no dot yields an empty part, which parses to an empty object, so claim
// lookups then give empty values rather than failing.
QJsonObject payloadOf(const QString &jwt)
{
    const QByteArray part = jwt.toUtf8().split('.').value(1);
    return QJsonDocument::fromJson(QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding))
        .object();
}

// Compact form keeps request bodies on one line.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Body for the password grant, shared by the sign-in helpers and the tests that build their own
// clients.
QByteArray credentials(const QString &email, const QString &password)
{
    return json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

// Version header sent with most requests. Without it the server answers errors in its older shape,
// with an error_code field and an x-sb-error-code header, as the legacy sign-in check shows.
const QList<QPair<QByteArray, QByteArray>> kApiVersion = {{"X-Supabase-Api-Version", "2024-01-01"}};

} // namespace

class TestServerAuth : public QObject
{
    Q_OBJECT

    zvtest::TestServer m_server;
    // Built in initTestCase from the shared server's URL and anon key. Every test except
    // confirmationMode talks through it, so members and sessions built by earlier tests are still
    // there for later ones.
    std::unique_ptr<Client> m_client;
    QStringList m_secrets; // every token and password the tests saw; none may reach the log

    // Passing an empty header list instead of the default sends no version header, which switches
    // the error body to the older format.
    Reply signIn(const QString &email, const QString &password,
                 const QList<QPair<QByteArray, QByteArray>> &headers = kApiVersion)
    {
        return m_client->send("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                              credentials(email, password), {}, headers);
    }
    Reply refresh(const QString &token)
    {
        return m_client->send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                              json({{QStringLiteral("refresh_token"), token}}), {}, kApiVersion);
    }
    Reply getUser(const QString &token)
    {
        // std::nullopt means no request body. The token goes in as the bearer, and an empty token
        // sends none, which the bad-token rows expect as no_authorization.
        return m_client->send("GET", QStringLiteral("/auth/v1/user"), std::nullopt, token,
                              kApiVersion);
    }
    Member member(const QString &name)
    {
        // Sign-up failures only warn here. The member is returned anyway, so a broken sign-up
        // surfaces in the test's later checks, such as an empty id or a refused token.
        bool ok = false;
        const Member m = m_client->signUp(name, &ok);
        if (!ok)
            qWarning("sign-up of %s failed", qPrintable(name));
        // Both tokens are recorded so the final log check can prove neither was written out.
        m_secrets << m.accessToken << m.refreshToken;
        return m;
    }
    QStringList mails(const QString &dataDir) const
    {
        QStringList out;
        // Outgoing mail lands as files under the data folder's mail directory. A missing directory
        // lists nothing, so the result is empty rather than an error.
        QDir dir(dataDir + QStringLiteral("/mail"));
        // Sorted by name so the order is stable between runs. Files that cannot be opened are
        // skipped silently.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out.append(QString::fromUtf8(f.readAll()));
        }
        return out;
    }
    static QString linkIn(const QString &mail)
    {
        // Greedy up to the first whitespace, so the captured link ends at the line end or space
        // after it. It yields an empty string when the mail has no verify link.
        static const QRegularExpression re(QStringLiteral("(http://\\S+/auth/v1/verify\\?\\S+)"));
        return re.match(mail).captured(1);
    }
    // The path and query of a link of this server, for the test client.
    static QString local(const QString &link)
    {
        const QUrl u(link);
        // Scheme, host and port are dropped so the client's own base URL is used. Any fragment is
        // lost, and the query is kept percent-encoded so the token survives unchanged.
        return u.path() + QLatin1Char('?') + u.query(QUrl::FullyEncoded);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Slots run in declaration order after this, and later tests depend on state left by
        // earlier ones, such as the members they signed up, the mail already sent and the requests
        // already logged.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_client = std::make_unique<Client>(m_server.url(), m_server.anonKey());
    }

    void commandLine()
    {
        QProcess help;
        // A separate process from the running server. It must print its usage and exit 0.
        help.start(zvtest::TestServer::executable(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(10000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        // Every listed flag must appear in the help text. The flag itself is the failure message.
        for (const char *flag : {"--data", "--port", "--seed", "--print-anon-key", "--host"})
            QVERIFY2(text.contains(QLatin1String(flag)), flag);

        QProcess bad;
        // An unaccepted value for --seed must be refused with exit code 2, kept apart from other
        // failures.
        bad.start(zvtest::TestServer::executable(),
                  {QStringLiteral("--seed"), QStringLiteral("all")});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);
    }

    void anonKeyOfTheFolder()
    {
        // Printed while the server runs on the folder, and the same key each time.
        QProcess print;
        // Run against the live server's folder, so the printed key must match the key that server
        // is already using.
        print.start(zvtest::TestServer::executable(), {QStringLiteral("--data"), m_server.dataDir(),
                                                       QStringLiteral("--print-anon-key")});
        QVERIFY(print.waitForFinished(10000));
        QCOMPARE(print.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(print.readAllStandardOutput()).trimmed(), m_server.anonKey());
        const QJsonObject claims = payloadOf(m_server.anonKey());
        QCOMPARE(claims.value(QStringLiteral("role")).toString(), QStringLiteral("anon"));
        // The anon key must carry an expiry that is still in the future.
        QVERIFY(claims.value(QStringLiteral("exp")).toInteger() >
                QDateTime::currentSecsSinceEpoch());

        // A fresh folder gets its keys, the secret readable by its owner only.
        QTemporaryDir fresh;
        // The QProcess is reused after it finished. The target folder does not exist yet, so the
        // program must create it along with its secret.
        print.start(zvtest::TestServer::executable(),
                    {QStringLiteral("--data"), fresh.path() + QStringLiteral("/new"),
                     QStringLiteral("--print-anon-key")});
        QVERIFY(print.waitForFinished(10000));
        QCOMPARE(print.exitCode(), 0);
        const QString secret = fresh.path() + QStringLiteral("/new/jwt-secret");
        QVERIFY(QFile::exists(secret));
#ifdef Q_OS_UNIX
        const QFile::Permissions perms = QFile::permissions(secret);
        // testFlags requires both owner bits. The next check requires every group and other read
        // or write bit to be clear.
        QVERIFY(perms.testFlags(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!(perms &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
#endif
        // A new folder means a new secret, so its key must differ from the running server's.
        QVERIFY(QString::fromUtf8(print.readAllStandardOutput()).trimmed() != m_server.anonKey());
    }

    void gatewayNeedsTheApiKey()
    {
        // Health is reachable with the final false argument. The stats call below gets a 401 "No
        // API key found" with the same argument, so that argument sends the request without the
        // key.
        QCOMPARE(
            m_client->send("GET", QStringLiteral("/auth/v1/health"), std::nullopt, {}, {}, false)
                .status,
            200);
        Reply r = m_client->send("GET", QStringLiteral("/functions/v1/api/stats"), std::nullopt, {},
                                 {}, false);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(),
                 QStringLiteral("No API key found in request"));
        // A key signed by another secret is refused.
        const QByteArray forged = Jwt::sign({{QStringLiteral("role"), QStringLiteral("anon")},
                                             {QStringLiteral("exp"), qint64(4102444800)}},
                                            "not-the-secret");
        // A temporary client carrying the forged key. The default arguments send the key, so the
        // reply moves from a missing key to an invalid one.
        r = Client(m_server.url(), QString::fromLatin1(forged))
                .send("GET", QStringLiteral("/functions/v1/api/stats"));
        QCOMPARE(r.status, 401);
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(),
                 QStringLiteral("Invalid API key"));
    }

    void signUpSignInAndRotatingRefresh()
    {
        const Member alice = member(QStringLiteral("alice"));
        QVERIFY(!alice.id.isEmpty());
        const QJsonObject claims = payloadOf(alice.accessToken);
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), alice.id);
        QCOMPARE(claims.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(claims.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(claims.value(QStringLiteral("email")).toString(), alice.email);
        // Access tokens must live exactly one hour: 3600 seconds between iat and exp.
        QCOMPARE(claims.value(QStringLiteral("exp")).toInteger() -
                     claims.value(QStringLiteral("iat")).toInteger(),
                 3600);
        QCOMPARE(claims.value(QStringLiteral("user_metadata"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
                 QStringLiteral("alice"));
        // A session id must be present. The sign-in and refresh checks below compare it to tell
        // sessions apart.
        QVERIFY(!claims.value(QStringLiteral("session_id")).toString().isEmpty());
        // The sign-up made the member's profile with the chosen name.
        const Reply profile = m_client->api("GET", QStringLiteral("profile"), {}, &alice);
        QCOMPARE(profile.status, 200);
        QCOMPARE(profile.object().value(QStringLiteral("username")).toString(),
                 QStringLiteral("alice"));

        // Wrong password and unknown address look the same, in both error formats.
        for (const QString &email : {alice.email, QStringLiteral("nobody@example.test")}) {
            Reply r = signIn(email, QStringLiteral("wrong-pass1"));
            QCOMPARE(r.status, 400);
            QCOMPARE(r.object(),
                     (QJsonObject{{QStringLiteral("code"), QStringLiteral("invalid_credentials")},
                                  {QStringLiteral("message"),
                                   QStringLiteral("Invalid login credentials")}}));
        }
        // The same wrong-password call with no version header must give the older error shape and
        // the error-code header.
        Reply legacy = signIn(alice.email, QStringLiteral("wrong-pass1"), {});
        QCOMPARE(legacy.object().value(QStringLiteral("error_code")).toString(),
                 QStringLiteral("invalid_credentials"));
        QCOMPARE(legacy.header("x-sb-error-code"), QByteArray("invalid_credentials"));

        // secret123 is the password the member helper signs up with. Each later test relies on it.
        Reply in = signIn(alice.email, QStringLiteral("secret123"));
        QCOMPARE(in.status, 200);
        const QString access = in.object().value(QStringLiteral("access_token")).toString();
        const QString first = in.object().value(QStringLiteral("refresh_token")).toString();
        m_secrets << access << first;
        // A password sign-in opens a new session, separate from the one sign-up made.
        QVERIFY(payloadOf(access).value(QStringLiteral("session_id")) !=
                claims.value(QStringLiteral("session_id")));

        Reply next = refresh(first);
        QCOMPARE(next.status, 200);
        const QString second = next.object().value(QStringLiteral("refresh_token")).toString();
        const QString access2 = next.object().value(QStringLiteral("access_token")).toString();
        m_secrets << second << access2;
        // Refresh rotates the token but stays in the same session, as the matching session ids
        // show.
        QVERIFY(second != first);
        QCOMPARE(payloadOf(access2).value(QStringLiteral("session_id")),
                 payloadOf(access).value(QStringLiteral("session_id")));
        QCOMPARE(getUser(access2).status, 200);

        // A used refresh token presented again ends the whole session.
        Reply reused = refresh(first);
        QCOMPARE(reused.status, 400);
        QCOMPARE(reused.code(), QStringLiteral("refresh_token_already_used"));
        QCOMPARE(refresh(second).code(), QStringLiteral("refresh_token_not_found"));
        Reply gone = getUser(access2);
        QCOMPARE(gone.status, 403);
        QCOMPARE(gone.code(), QStringLiteral("session_not_found"));
        // The sign-up's own session is untouched.
        QCOMPARE(getUser(alice.accessToken).status, 200);
    }

    void signUpRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("messagePart");
        // Builds a sign-up body with the username under data, the shape the refusal rows and
        // confirmationMode use.
        const auto body = [](const char *email, const char *password, const char *username) {
            return json({{QStringLiteral("email"), QLatin1String(email)},
                         {QStringLiteral("password"), QLatin1String(password)},
                         {QStringLiteral("data"),
                          QJsonObject{{QStringLiteral("username"), QLatin1String(username)}}}});
        };
        // Depends on the member signed up with name bob, which signUpRefusals makes on its first
        // row. The address is expected to be taken and the name is not.
        QTest::newRow("address taken")
            << body("bob@example.test", "secret123", "bob2") << 422 << "user_already_exists"
            << "already registered";
        // Expects usernames to clash regardless of case.
        QTest::newRow("name taken, other case")
            << body("bob3@example.test", "secret123", "BOB") << 422 << "username_exists"
            << "already";
        // Six characters: refused as too short. The next row is long enough but has no digit.
        QTest::newRow("weak password")
            << body("c@example.test", "short1", "carl") << 422 << "weak_password"
            << "at least 8";
        QTest::newRow("no digit") << body("c@example.test", "longpassword", "carl") << 422
                                  << "weak_password"
                                  << "digit";
        QTest::newRow("bad address")
            << body("not-an-address", "secret123", "carl") << 400 << "validation_failed"
            << "email";
        QTest::newRow("bad name") << body("c@example.test", "secret123", "a b") << 400
                                  << "validation_failed"
                                  << "Username";
        // A cut-off JSON body must give bad_json instead of a server error.
        QTest::newRow("not json") << QByteArray("{\"email\":") << 400 << "bad_json"
                                  << "JSON";
    }
    void signUpRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, messagePart);
        // Static so the member is signed up only once across all data rows. Otherwise every row
        // after the first would sign up the same name again.
        static bool bobExists = false;
        if (!bobExists) {
            member(QStringLiteral("bob"));
            bobExists = true;
        }
        const Reply r =
            m_client->send("POST", QStringLiteral("/auth/v1/signup"), body, {}, kApiVersion);
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        // The message is matched by substring. The raw body is printed on failure.
        QVERIFY2(r.object().value(QStringLiteral("message")).toString().contains(messagePart),
                 r.body.constData());
    }

    void currentUserAndBadTokens_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("messagePart");
        // Reads the live server's signing secret so the test can mint tokens it would otherwise
        // accept.
        QFile secretFile(m_server.dataDir() + QStringLiteral("/jwt-secret"));
        QVERIFY(secretFile.open(QIODevice::ReadOnly));
        const QByteArray secret = secretFile.readAll().trimmed();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Issued two hours ago and expired an hour ago, so a token signed with the right secret
        // fails only on expiry.
        const QJsonObject base{{QStringLiteral("sub"), QStringLiteral("x")},
                               {QStringLiteral("role"), QStringLiteral("authenticated")},
                               {QStringLiteral("iat"), now - 7200},
                               {QStringLiteral("exp"), now - 3600}};
        // The last two signature characters are replaced. The rows expect this expired token to be
        // reported for its signature, so the signature must be checked before the expiry.
        QString tampered = QString::fromLatin1(Jwt::sign(base, secret));
        tampered.chop(2);
        tampered += QStringLiteral("AA");
        // No token means no Authorization header: 401. The rows below carry a token and expect
        // 403.
        QTest::newRow("no bearer") << QString() << 401 << "no_authorization"
                                   << "Bearer";
        // The anon key is validly signed but has no sub claim, so it is not a user token.
        QTest::newRow("anon key") << m_server.anonKey() << 403 << "bad_jwt"
                                  << "missing sub";
        QTest::newRow("expired") << QString::fromLatin1(Jwt::sign(base, secret)) << 403 << "bad_jwt"
                                 << "expired";
        QTest::newRow("tampered") << tampered << 403 << "bad_jwt"
                                  << "signature";
        // Two parts instead of three: not parseable as a JWT at all.
        QTest::newRow("garbage") << QStringLiteral("abc.def") << 403 << "bad_jwt"
                                 << "invalid JWT";
    }
    void currentUserAndBadTokens()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, messagePart);
        const Reply r = getUser(token);
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        QVERIFY2(r.object().value(QStringLiteral("message")).toString().contains(messagePart),
                 r.body.constData());
    }

    void passwordChange()
    {
        const Member dan = member(QStringLiteral("dan"));
        QCOMPARE(getUser(dan.accessToken).object().value(QStringLiteral("email")).toString(),
                 dan.email);
        // A second session for the same member. The password change should end it.
        const Reply other = signIn(dan.email, QStringLiteral("secret123"));
        const QString otherToken = other.object().value(QStringLiteral("access_token")).toString();
        m_secrets << otherToken;
        const auto put = [&](const QString &password) {
            return m_client->send("PUT", QStringLiteral("/auth/v1/user"),
                                  json({{QStringLiteral("password"), password}}), dan.accessToken,
                                  kApiVersion);
        };
        // Both refusals leave the password as it was, so the third call changes it from secret123.
        QCOMPARE(put(QStringLiteral("short")).code(), QStringLiteral("weak_password"));
        QCOMPARE(put(QStringLiteral("secret123")).code(), QStringLiteral("same_password"));
        QCOMPARE(put(QStringLiteral("newSecret456")).status, 200);
        m_secrets << QStringLiteral("newSecret456");
        // The old password stops working and the new one works at once.
        QCOMPARE(signIn(dan.email, QStringLiteral("secret123")).status, 400);
        QCOMPARE(signIn(dan.email, QStringLiteral("newSecret456")).status, 200);
        // The change ends the member's other sessions, not the one that made it.
        QCOMPARE(getUser(otherToken).code(), QStringLiteral("session_not_found"));
        QCOMPARE(getUser(dan.accessToken).status, 200);
    }

    void signOutScopes()
    {
        const Member eve = member(QStringLiteral("eve"));
        QStringList tokens{eve.accessToken};
        // Two more sign-ins give three sessions in all. tokens[0] is the sign-up session. If a
        // sign-in failed its token would be empty and getUser would answer 401, so the 403 checks
        // would catch it.
        for (int i = 0; i < 2; ++i) {
            tokens << signIn(eve.email, QStringLiteral("secret123"))
                          .object()
                          .value(QStringLiteral("access_token"))
                          .toString();
        }
        m_secrets << tokens;
        const auto logout = [&](const QString &token, const QString &scope) {
            return m_client->send("POST", QStringLiteral("/auth/v1/logout?scope=") + scope,
                                  std::nullopt, token, kApiVersion);
        };
        // An unknown scope is refused and ends nothing. tokens[0] is still used in the next steps.
        QCOMPARE(logout(tokens[0], QStringLiteral("everything")).code(),
                 QStringLiteral("validation_failed"));
        // The others scope keeps the caller's session and ends the rest.
        QCOMPARE(logout(tokens[0], QStringLiteral("others")).status, 204);
        QCOMPARE(getUser(tokens[0]).status, 200);
        QCOMPARE(getUser(tokens[1]).status, 403);
        QCOMPARE(getUser(tokens[2]).status, 403);
        // The local scope ends only the caller's session. By now it is the last one of this
        // member.
        QCOMPARE(logout(tokens[0], QStringLiteral("local")).status, 204);
        QCOMPARE(getUser(tokens[0]).code(), QStringLiteral("session_not_found"));
        // A signed-out token is refused by the REST function too.
        QCOMPARE(
            m_client
                ->send("GET", QStringLiteral("/functions/v1/api/profile"), std::nullopt, tokens[0])
                .code(),
            QStringLiteral("non_authentifie"));

        const QString a = signIn(eve.email, QStringLiteral("secret123"))
                              .object()
                              .value(QStringLiteral("access_token"))
                              .toString();
        const QString b = signIn(eve.email, QStringLiteral("secret123"))
                              .object()
                              .value(QStringLiteral("access_token"))
                              .toString();
        m_secrets << a << b;
        // The global scope ends every session of the member, including the caller's.
        QCOMPARE(logout(a, QStringLiteral("global")).status, 204);
        QCOMPARE(getUser(a).status, 403);
        QCOMPARE(getUser(b).status, 403);
    }

    void passwordRecovery()
    {
        const Member fay = member(QStringLiteral("fay"));
        // A redirect to a local page. The verify step must send the browser back to it.
        const QString redirect = QStringLiteral("http://127.0.0.1:9/reset");
        const auto recover = [&](const QString &email, const QString &to) {
            // The redirect goes in the query, percent-encoded, and the address goes in the body.
            return m_client->send("POST",
                                  QStringLiteral("/auth/v1/recover?redirect_to=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(to)),
                                  json({{QStringLiteral("email"), email}}), {}, kApiVersion);
        };
        Reply r = recover(fay.email, redirect);
        QCOMPARE(r.status, 200);
        // Success is an empty JSON object, the same answer whether or not the address exists.
        QCOMPARE(r.object(), QJsonObject());
        // One mail per address a minute, told apart by its code.
        r = recover(fay.email, redirect);
        QCOMPARE(r.status, 429);
        QCOMPARE(r.code(), QStringLiteral("over_email_send_rate_limit"));
        // An unknown address gets the same answer, and no mail.
        QCOMPARE(recover(QStringLiteral("ghost@example.test"), redirect).status, 200);
        QCOMPARE(recover(QString(), redirect).code(), QStringLiteral("validation_failed"));

        // Exactly one mail in the folder also relies on earlier sign-ups, made without
        // confirmation mode, having written no mail.
        const QStringList all = mails(m_server.dataDir());
        QCOMPARE(all.size(), 1);
        QVERIFY(all.first().contains(QStringLiteral("To: ") + fay.email));
        const QString link = linkIn(all.first());
        QVERIFY2(!link.isEmpty(), qPrintable(all.first()));
        // The link's own token is a secret too. It must not show up in the log.
        m_secrets << QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("token"));

        // The link is opened without the API key, as the gateway test's final false argument does,
        // and the server answers with a 303 redirect.
        r = m_client->send("GET", local(link), std::nullopt, {}, {}, false);
        QCOMPARE(r.status, 303);
        const QUrl target(QString::fromUtf8(r.header("location")));
        // Apart from the fragment, the target is exactly the requested redirect.
        QCOMPARE(target.toString(QUrl::RemoveFragment), redirect);
        // The tokens come back in the fragment, which the browser keeps out of the request to the
        // redirect page.
        const QUrlQuery fragment(target.fragment());
        QCOMPARE(fragment.queryItemValue(QStringLiteral("type")), QStringLiteral("recovery"));
        const QString recoveryToken = fragment.queryItemValue(QStringLiteral("access_token"));
        QVERIFY(!fragment.queryItemValue(QStringLiteral("refresh_token")).isEmpty());
        m_secrets << recoveryToken << fragment.queryItemValue(QStringLiteral("refresh_token"));
        // The recovery session's access token is enough to set a new password. No version header
        // is sent here.
        QCOMPARE(m_client
                     ->send("PUT", QStringLiteral("/auth/v1/user"),
                            json({{QStringLiteral("password"), QStringLiteral("recovered789")}}),
                            recoveryToken)
                     .status,
                 200);
        m_secrets << QStringLiteral("recovered789");
        QCOMPARE(signIn(fay.email, QStringLiteral("recovered789")).status, 200);

        // The link works once.
        r = m_client->send("GET", local(link), std::nullopt, {}, {}, false);
        QCOMPARE(r.status, 303);
        QVERIFY(QString::fromUtf8(r.header("location"))
                    .contains(QStringLiteral("error=access_denied")));
    }

    // Needs a member of its own: the previous test's address is still inside its one-mail-a-minute
    // limit.
    void recoveryRedirectStaysHome()
    {
        const Member gil = member(QStringLiteral("gil"));
        // Counts existing mail so only the new one is checked.
        const int before = mails(m_server.dataDir()).size();
        QCOMPARE(m_client
                     ->send("POST",
                            QStringLiteral("/auth/v1/recover?redirect_to=") +
                                QString::fromLatin1(QUrl::toPercentEncoding(
                                    QStringLiteral("https://attacker.example/steal"))),
                            json({{QStringLiteral("email"), gil.email}}))
                     .status,
                 200);
        const QStringList all = mails(m_server.dataDir());
        QCOMPARE(all.size(), before + 1);
        QString link;
        // Picks this member's mail by address. If several match, the last one in name order wins.
        for (const QString &mail : all) {
            if (mail.contains(gil.email))
                link = linkIn(mail);
        }
        m_secrets << QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("token"));
        const Reply r = m_client->send("GET", local(link), std::nullopt, {}, {}, false);
        QCOMPARE(r.status, 303);
        // Tokens are never handed to a foreign site: the server's own reset page gets them.
        QVERIFY2(
            r.header("location").startsWith((m_server.url() + QStringLiteral("/reset#")).toUtf8()),
            r.header("location").constData());
        m_secrets << QUrlQuery(QUrl(QString::fromUtf8(r.header("location"))).fragment())
                         .queryItemValue(QStringLiteral("access_token"));
    }

    void confirmationMode()
    {
        // A second server with its own data folder, so its mail and members do not touch the
        // shared one. It exists only inside this test.
        zvtest::TestServer confirming;
        QVERIFY2(confirming.start({QStringLiteral("--confirm-email")}),
                 qPrintable(confirming.errorString()));
        Client client(confirming.url(), confirming.anonKey());
        const QByteArray body =
            json({{QStringLiteral("email"), QStringLiteral("hana@example.test")},
                  {QStringLiteral("password"), QStringLiteral("secret123")},
                  {QStringLiteral("data"),
                   QJsonObject{{QStringLiteral("username"), QStringLiteral("hana")}}}});
        Reply r = client.send("POST", QStringLiteral("/auth/v1/signup"), body);
        QCOMPARE(r.status, 200);
        // A bare user, no session: the member must open the mailed link first.
        QVERIFY(!r.object().contains(QStringLiteral("access_token")));
        QCOMPARE(r.object().value(QStringLiteral("email")).toString(),
                 QStringLiteral("hana@example.test"));
        // One identity marks a new registration. The repeat sign-up at the end expects none.
        QCOMPARE(r.object().value(QStringLiteral("identities")).toArray().size(), 1);
        Reply in = client.send(
            "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
            credentials(QStringLiteral("hana@example.test"), QStringLiteral("secret123")), {},
            kApiVersion);
        // The account exists, but password sign-in is refused until the link is opened.
        QCOMPARE(in.code(), QStringLiteral("email_not_confirmed"));

        const QStringList all = mails(confirming.dataDir());
        QCOMPARE(all.size(), 1);
        // Only one mail exists on this server: the confirmation for this sign-up.
        r = client.send("GET", local(linkIn(all.first())), std::nullopt, {}, {}, false);
        QCOMPARE(r.status, 303);
        const QUrlQuery fragment(QUrl(QString::fromUtf8(r.header("location"))).fragment());
        QCOMPARE(fragment.queryItemValue(QStringLiteral("type")), QStringLiteral("signup"));
        QVERIFY(!fragment.queryItemValue(QStringLiteral("access_token")).isEmpty());
        in = client.send(
            "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
            credentials(QStringLiteral("hana@example.test"), QStringLiteral("secret123")));
        // After confirming, sign-in works, here without the version header.
        QCOMPARE(in.status, 200);
        // Signing up again with a confirmed address reveals nothing: a look-alike user whose
        // empty identities tell the program "already registered".
        r = client.send("POST", QStringLiteral("/auth/v1/signup"), body);
        QCOMPARE(r.status, 200);
        // Same 200 and no session. Only the empty identities list tells a real new user from an
        // address that already exists.
        QVERIFY(r.object().value(QStringLiteral("identities")).toArray().isEmpty());
        QVERIFY(!r.object().contains(QStringLiteral("access_token")));
    }

    void logShowsRequestsAndNoSecrets()
    {
        // Runs after the other tests so the log holds all their requests and every secret they
        // recorded.
        const QString log = m_server.log();
        QVERIFY(log.contains(QStringLiteral("POST /auth/v1/signup 200 ")));
        QVERIFY(log.contains(QStringLiteral("GET /auth/v1/verify 303 ")));
        // Matches request lines: a leading field, then method, path, status and duration. The path
        // must carry no query string, since verify links and the refresh grant put tokens there.
        static const QRegularExpression line(
            QStringLiteral("^\\S+ (GET|POST|PUT|DELETE|PATCH) (\\S+) (\\d{3}) \\d+ms"),
            QRegularExpression::MultilineOption);
        int lines = 0;
        for (auto it = line.globalMatch(log); it.hasNext();) {
            const auto m = it.next();
            QVERIFY2(!m.captured(2).contains(QLatin1Char('?')), qPrintable(m.captured(0)));
            ++lines;
        }
        // More than 30 request lines shows the earlier tests' traffic was logged, not just a few
        // lines.
        QVERIFY(lines > 30);
        // The shared sign-up password is added only now, since it was never recorded by member().
        m_secrets << QStringLiteral("secret123");
        for (const QString &secret : std::as_const(m_secrets)) {
            // Empty entries are skipped, since every string contains the empty string. A failed
            // token read would otherwise always fail this check.
            if (!secret.isEmpty())
                QVERIFY2(!log.contains(secret),
                         qPrintable(QStringLiteral("secret in the log: %1").arg(secret.left(12))));
        }
    }

    void stopsCleanlyOnSigterm()
    {
        // Stopping must exit with code 0, and the log's last line must be the stop notice.
        QCOMPARE(m_server.stop(), 0);
        QVERIFY(m_server.log().trimmed().endsWith(QStringLiteral("zanvelo-server: stopped")));
        // The data survives: the same folder serves the same members.
        QVERIFY2(m_server.restart(), qPrintable(m_server.errorString()));
        // A new client from the restarted server's URL and key.
        Client client(m_server.url(), m_server.anonKey());
        // The address and password of a member signed up in signOutScopes must still sign in after
        // the restart, so members were stored in the data folder.
        QCOMPARE(
            client
                .send("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                      credentials(QStringLiteral("eve@example.test"), QStringLiteral("secret123")))
                .status,
            200);
    }
};

QTEST_GUILESS_MAIN(TestServerAuth)
#include "tst_server_auth.moc"
