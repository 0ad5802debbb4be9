#pragma once

#include "data/backend/backend_error.h"
#include "data/backend/backend_request.h"
#include "data/backend/session.h"
#include "data/http.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CredentialStore;
class RealtimeChannel;
class TableQuery;

enum class AuthEvent {
    InitialSession, // replayed to a new listener: the state at the time it subscribed
    SignedIn,
    SignedOut, // by the member, or because the session could not be renewed
    TokenRefreshed,
};

// The answer of a sign-up: a session when the account is active at once, else only the
// new account (the auth service waits for the e-mail address to be confirmed).
struct SignUpResult
{
    std::optional<Session> session;
    QJsonObject user;
    bool sessionOpened() const { return session.has_value(); }
};

// Every wait and pause of the backend client, so that tests run in milliseconds.
struct BackendTiming
{
    int requestTimeoutMs = 20000;
    // A session is renewed when less than this remains of its access token (or half of
    // the token's lifetime, when that is shorter).
    qint64 refreshMarginMs = 90000;
    // Pauses before trying a renewal again after a network failure, the last one repeating.
    QList<int> refreshRetryMs{2000, 5000, 10000, 30000, 60000};
    // Realtime: heartbeat period, pauses before reconnecting and before rejoining a channel
    // (the last repeating), and how long a join may stay unanswered.
    int heartbeatMs = 25000;
    QList<int> reconnectMs{1000, 2000, 5000, 10000};
    QList<int> rejoinMs{1000, 2000, 5000, 10000};
    int joinTimeoutMs = 10000;
};

// Carrier of the backend client's notifications (moc cannot process static classes' state).
class BackendNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void authChanged(AuthEvent event);
    void refreshFinished();
    void persisted();
};

// The program's client of the hosted backend: authentication and the session, and the
// shared plumbing of table queries (TableQuery), realtime channels (RealtimeChannel) and
// storage (Storage). It is the only code that knows these wire protocols. Static: the
// state lives in backend.cpp. Everything runs on the UI thread.
class Backend
{
public:
    enum class RefreshResult { Refreshed, Ended, Failed, NoSession };
    using AuthListener = std::function<void(AuthEvent, const std::optional<Session> &)>;
    using UnauthorizedCheck = std::function<bool(const Http::Response &)>;

    // Start-up: remembers the backend and restores the saved session from the store.
    // A saved session counts as signed in at once, even offline; when its token is about to
    // expire, a renewal starts in the background. The store must outlive the client.
    static QCoro::Task<> init(QString url, QString anonKey, CredentialStore *store);
    // Forgets everything held in memory (the store keeps its copy) and closes realtime.
    // Tests use it to start "a new client".
    static void shutdown();
    static bool initialized();
    static QString url();
    static QString anonKey();
    // Where the session lives in the credential store.
    static QString storeKey();

    // --- Authentication. Every failure is a BackendException (status 0: no answer).
    static QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // metadata becomes the account's user_metadata. An address that is already registered
    // fails with code "user_already_exists" and message "User already registered", whether
    // the service says so openly or hides it behind an account without identities.
    static QCoro::Task<SignUpResult> signUp(QString email, QString password, QJsonObject metadata,
                                            QString redirectTo = QString());
    static QCoro::Task<> resetPasswordForEmail(QString email, QString redirectTo);
    // Ends the session here at once, then tells the service; never fails.
    static QCoro::Task<> signOut();

    static std::optional<Session> currentSession();
    static bool signedIn();
    static QString userId();      // empty when signed out
    static QString accessToken(); // empty when signed out

    // fn(event, session) runs now with InitialSession and the current state, then after
    // every change, while context lives.
    static QMetaObject::Connection authEvents(const QObject *context, AuthListener fn);
    static BackendNotifier *notifier();

    // Renews the session now (one renewal at a time; concurrent callers share it).
    // A dead refresh token ends the session; a network failure keeps it and retries later.
    static QCoro::Task<RefreshResult> refreshSession();

    // --- Shared plumbing of the other doors.
    static TableQuery from(QString table);
    static TableQuery rpc(QString function, QJsonObject args = {});
    static RealtimeChannel *channel(QString name);
    static void removeChannel(RealtimeChannel *channel);

    // Sends a request with the key and the member's token (the public key when signed
    // out). The token is renewed first when it has expired; when `unauthorized` says the
    // answer refused the token, the session is renewed and the request sent once more.
    static QCoro::Task<Http::Response> send(BackendRequest request,
                                            UnauthorizedCheck unauthorized = {});
    // Renews the session first when its access token has expired (or nearly).
    static QCoro::Task<> ensureFreshToken();
    static bool tokenExpired();
    // The exception for a request that got no HTTP answer.
    static BackendException noAnswer(const Http::Response &response);
    // The decoded body of a 2xx answer (null when empty or unreadable); otherwise throws
    // noAnswer, or the door's own reading of the refusal.
    using Refusal = BackendException (*)(const Http::Response &);
    static QJsonValue answerOf(const Http::Response &response, Refusal refusal);

    // --- Test seams.
    static void setTiming(const BackendTiming &timing);
    static const BackendTiming &timing();
};
