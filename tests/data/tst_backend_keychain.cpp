// The session in the operating system's credential store, for real: QtKeychain over the
// Secret Service (scripts/test runs the tests under a private session bus with an unlocked
// keyring). Skips when no secret service is reachable. Checks that the session survives a
// restart of the client, goes with the sign-out, and never lands in a file in the clear.

#include "data/backend/backend.h"
#include "platform/credential_store.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using Reply = ScriptedServer::Reply;

namespace {

// Files under the usual per-user folders that hold `needle` in the clear.
QStringList filesHolding(const QByteArray &needle)
{
    // The search covers the generic config, data and cache folders, and the token must appear in
    // none of them.
    QStringList roots{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
    QStringList found;
    for (const QString &root : roots) {
        // writableLocation gives an empty string when it cannot determine a location, and such a
        // root is skipped.
        if (root.isEmpty())
            continue;
        // Hidden files and every subfolder are searched, so dot-files are covered too.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // Files over 4 MiB and files that cannot be opened are skipped, so a token inside them
            // would go unnoticed.
            if (f.size() > 4 * 1024 * 1024 || !f.open(QIODevice::ReadOnly))
                continue;
            // This is a raw byte search, so it finds the token only where it is stored unencoded.
            if (f.readAll().contains(needle))
                found.append(path);
        }
    }
    return found;
}

} // namespace

class TestBackendKeychain : public QObject
{
    Q_OBJECT

    QString m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // A new random service name for each run keeps these entries apart from any other entries
        // in the store and from earlier runs.
        m_service =
            QStringLiteral("Zanvelo test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        KeychainCredentialStore probe(m_service);
        try {
            // Writing and then removing an entry shows the store works both ways before any test
            // relies on it.
            zvtest::wait(probe.write(QStringLiteral("probe"), "x"));
            zvtest::wait(probe.remove(QStringLiteral("probe")));
        } catch (const CredentialStoreError &e) {
            // QSKIP in initTestCase skips every test of the class, not only this one.
            QSKIP(qPrintable(QStringLiteral("no secret service reachable (run under scripts/test, "
                                            "which starts an unlocked keyring): %1")
                                 .arg(QString::fromStdString(e.what()))));
        }
    }

    void roundTrip()
    {
        KeychainCredentialStore store(m_service);
        const QString key = QStringLiteral("k1");
        // The key has never been written, so read gives an empty optional rather than an empty
        // array.
        QVERIFY(!zvtest::wait(store.read(key)));
        // The explicit length 22 keeps the trailing zero byte and the byte after it, which a
        // constructor that stops at the first zero would drop.
        const QByteArray secret("{\"access_token\":\"\xc3\xa9t\xc3\xa9\"}\x00\x01", 22);
        zvtest::wait(store.write(key, secret));
        QCOMPARE(zvtest::wait(store.read(key)), std::optional<QByteArray>(secret));
        zvtest::wait(store.write(key, "second"));
        QCOMPARE(zvtest::wait(store.read(key)), std::optional<QByteArray>("second"));
        zvtest::wait(store.remove(key));
        QVERIFY(!zvtest::wait(store.read(key)));
        zvtest::wait(store.remove(key)); // removing nothing is fine
    }

    void sessionSurvivesRestartAndLeavesWithSignOut()
    {
        // A random token makes the file search match only this run's session.
        const QString token = QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::Id128);
        ScriptedServer server;
        const QByteArray session =
            QJsonDocument(
                QJsonObject{{"access_token", token},
                            {"refresh_token", "refresh-" + token},
                            {"expires_in", 3600},
                            {"token_type", "bearer"},
                            {"user", QJsonObject{{"id", "u1"}, {"email", "awa@example.com"}}}})
                .toJson(QJsonDocument::Compact);
        // Replies are served in order: the 200 with the session answers the sign-in, and the 204
        // answers the sign-out.
        server.script({Reply{200, session}, Reply{204, QByteArray()}});

        KeychainCredentialStore store(m_service);
        zvtest::wait(Backend::init(server.url(), QStringLiteral("anon"), &store));
        zvtest::wait(Backend::signInWithPassword("awa@example.com", "pw"));
        QVERIFY(zvtest::wait(store.read(Backend::storeKey())));

        // After shutdown a second store object is used, so the restored session can only come from
        // the credential store and not from memory.
        Backend::shutdown();
        KeychainCredentialStore again(m_service);
        zvtest::wait(Backend::init(server.url(), QStringLiteral("anon"), &again));
        QVERIFY(Backend::signedIn());
        QCOMPARE(Backend::accessToken(), token);

        // The second search only builds the failure message that lists the files holding the
        // token.
        QVERIFY2(filesHolding(token.toUtf8()).isEmpty(),
                 qPrintable(filesHolding(token.toUtf8()).join(QLatin1Char(' '))));

        zvtest::wait(Backend::signOut());
        // Sign-out must delete the stored entry, which is read here through the second store
        // object.
        QVERIFY(!zvtest::wait(again.read(Backend::storeKey())));
        Backend::shutdown();
    }
};

QTEST_GUILESS_MAIN(TestBackendKeychain)
#include "tst_backend_keychain.moc"
