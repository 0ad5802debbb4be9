#include "data/backend/backend.h"

#include "data/backend/realtime.h"
#include "data/backend/session_seam.h"
#include "data/backend/table_query.h"
#include "data/net.h"
#include "data/wall_clock.h"
#include "platform/credential_store.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <limits>

namespace {

// An access token this close to its expiry is treated as expired before a request.
constexpr qint64 kExpirySkewMs = 5000;

struct State
{
    QString url;
    QString anonKey;
    CredentialStore *store = nullptr;
    bool initialized = false;
    std::optional<Session> session;
    BackendTiming timing;

    bool refreshing = false;
    Backend::RefreshResult lastRefresh = Backend::RefreshResult::NoSession;
    int refreshFailures = 0;
    QTimer *refreshTimer = nullptr;

    bool persisting = false;
    quint64 wantedGen = 0;
    quint64 doneGen = 0;

    // Bumped by shutdown, so that work started by a previous client drops its results.
    quint64 epoch = 0;
};

State &st()
{
    static State s;
    return s;
}

qint64 nowMs()
{
    return WallClock::nowMs();
}

QString withoutTrailingSlash(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// --- Auth wire format ---------------------------------------------------------------------

BackendRequest authRequest(QByteArray verb, const QString &path, const BackendWire::Query &query,
                           const std::optional<QJsonObject> &body)
{
    BackendRequest r;
    r.verb = std::move(verb);
    r.url = BackendWire::url(st().url, QStringLiteral("/auth/v1") + path, query);
    // This version selects the error bodies that carry a machine-readable code.
    r.headers.emplaceBack("X-Supabase-Api-Version", "2024-01-01");
    r.headers.emplaceBack("Accept", "application/json");
    if (body) {
        r.headers.emplaceBack("Content-Type", "application/json;charset=UTF-8");
        r.body = BackendWire::toJson(*body);
    }
    return r;
}

QNetworkRequest toNetworkRequest(const BackendRequest &r, const QString &bearer)
{
    QNetworkRequest req(r.url);
    const State &s = st();
    if (!s.anonKey.isEmpty())
        req.setRawHeader("apikey", s.anonKey.toUtf8());
    const QString token = bearer.isEmpty() ? s.anonKey : bearer;
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto &[name, value] : r.headers)
        req.setRawHeader(name, value);
    return req;
}

// The three error formats of the auth service: {code, message}, the older
// {code: <status>, error_code, msg} and the OAuth-style {error, error_description}.
BackendException authError(const Http::Response &res)
{
    QString message = QStringLiteral("Erreur ") + QString::number(res.status);
    std::optional<QString> code;
    const QJsonObject o = BackendWire::fromJson(res.body).toObject();
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) {
            message = v.toString();
            break;
        }
    }
    if (o.value(QStringLiteral("code")).isString())
        code = o.value(QStringLiteral("code")).toString();
    else if (o.value(QStringLiteral("error_code")).isString())
        code = o.value(QStringLiteral("error_code")).toString();
    else if (!res.header("x-sb-error-code").isEmpty())
        code = QString::fromUtf8(res.header("x-sb-error-code"));
    else if (o.value(QStringLiteral("error")).isString())
        code = o.value(QStringLiteral("error")).toString();
    return BackendException(res.status, message, code);
}

// Sends an auth request and returns its JSON body (null when empty), or throws.
QCoro::Task<QJsonValue> authCall(BackendRequest request, QString bearer)
{
    const Http::Response res = co_await Http::send(toNetworkRequest(request, bearer), request.verb,
                                                   request.body, st().timing.requestTimeoutMs);
    co_return Backend::answerOf(res, &authError);
}

// A failure that says nothing about the refresh token: no answer, the server's own
// trouble, a rate limit or a concurrent renewal. The session is kept for a later try.
bool transient(const BackendException &e)
{
    return e.status == 0 || e.status >= 500 || e.status == 408 || e.status == 409 ||
           e.status == 429 || !e.code; // a gateway refusal carries no auth error code
}

Session sessionOf(const QJsonValue &body)
{
    const auto s = Session::fromResponse(body.toObject(), nowMs());
    if (!s || s->userId().isEmpty())
        throw BackendException(502, QStringLiteral("The auth service answered without a session"),
                               QStringLiteral("invalid_session"));
    return *s;
}

// --- Session state ------------------------------------------------------------------------

qint64 refreshDueMs(const Session &s)
{
    qint64 margin = st().timing.refreshMarginMs;
    if (s.expiresIn > 0)
        margin = qMin(margin, s.expiresIn * 1000 / 2);
    return s.expiresAtMs - margin;
}

QTimer *refreshTimer()
{
    State &s = st();
    if (!s.refreshTimer) {
        s.refreshTimer = new QTimer(Backend::notifier());
        s.refreshTimer->setSingleShot(true);
        QObject::connect(s.refreshTimer, &QTimer::timeout, s.refreshTimer, [] {
            // Fire and forget: refreshSession never throws.
            Backend::refreshSession();
        });
    }
    return s.refreshTimer;
}

void scheduleRefresh()
{
    State &s = st();
    if (!s.session) {
        if (s.refreshTimer)
            s.refreshTimer->stop();
        return;
    }
    const qint64 delay = refreshDueMs(*s.session) - nowMs();
    refreshTimer()->start(int(std::clamp<qint64>(delay, 0, std::numeric_limits<int>::max())));
}

void scheduleRetry()
{
    State &s = st();
    const QList<int> &pauses = s.timing.refreshRetryMs;
    const int pause =
        pauses.isEmpty() ? 60000 : pauses.at(qMin(s.refreshFailures, pauses.size() - 1));
    ++s.refreshFailures;
    refreshTimer()->start(pause);
}

// Writes the current session to the store (or removes it), one write at a time, and
// returns once a write at least as new as the state at the call has ended.
QCoro::Task<> persist()
{
    State &s = st();
    if (!s.store)
        co_return;
    const quint64 epoch = s.epoch;
    const quint64 gen = ++s.wantedGen;
    if (s.persisting) {
        while (st().epoch == epoch && st().persisting && st().doneGen < gen)
            co_await qCoro(Backend::notifier(), &BackendNotifier::persisted);
        co_return;
    }
    s.persisting = true;
    while (st().epoch == epoch && st().doneGen < st().wantedGen) {
        const quint64 target = st().wantedGen;
        const std::optional<Session> snapshot = st().session;
        try {
            if (snapshot)
                co_await st().store->write(Backend::storeKey(), snapshot->toStored());
            else
                co_await st().store->remove(Backend::storeKey());
        } catch (...) {
            // The session goes on in memory; the next change tries the store again.
        }
        if (st().epoch != epoch)
            co_return;
        st().doneGen = target;
        Q_EMIT Backend::notifier()->persisted();
    }
    st().persisting = false;
}

void setSession(std::optional<Session> session, AuthEvent event)
{
    State &s = st();
    s.session = std::move(session);
    s.refreshFailures = 0;
    scheduleRefresh();
    Q_EMIT Backend::notifier()->authChanged(event);
}

// The REST client's 401: renew once, unless another request already did.
QCoro::Task<bool> renewAfterRefusal(QString usedToken)
{
    if (!st().session)
        co_return false;
    if (Backend::accessToken() == usedToken) {
        const Backend::RefreshResult result = co_await Backend::refreshSession();
        if (result != Backend::RefreshResult::Refreshed)
            co_return false;
    }
    const QString now = Backend::accessToken();
    co_return !now.isEmpty() && now != usedToken;
}

} // namespace

// --- Lifecycle ----------------------------------------------------------------------------

QCoro::Task<> Backend::init(QString url, QString anonKey, CredentialStore *store)
{
    shutdown();
    State &s = st();
    s.url = withoutTrailingSlash(url.trimmed());
    s.anonKey = anonKey.trimmed();
    s.store = store;
    // The REST client and the outbox read the session through their seams.
    SessionToken::setProvider([] { return Backend::accessToken(); });
    SessionToken::setRenewer(&renewAfterRefusal);
    Net::setMemberSource([] { return Backend::userId(); });
    static const QMetaObject::Connection outbox =
        QObject::connect(notifier(), &BackendNotifier::authChanged, notifier(),
                         [](AuthEvent) { Net::onAuthChanged(); });

    const quint64 epoch = s.epoch;
    std::optional<Session> restored;
    if (store) {
        try {
            const std::optional<QByteArray> raw = co_await store->read(storeKey());
            if (raw) {
                restored = Session::fromStored(*raw);
                if (!restored)
                    co_await store->remove(storeKey()); // damaged: start signed out
            }
        } catch (...) {
            // No reachable store: start signed out, the program still works.
        }
    }
    if (st().epoch != epoch)
        co_return;
    st().initialized = true;
    if (restored)
        setSession(std::move(restored), AuthEvent::InitialSession);
    else
        Q_EMIT notifier()->authChanged(AuthEvent::InitialSession);
}

void Backend::shutdown()
{
    Realtime::reset();
    State &s = st();
    if (s.refreshTimer)
        s.refreshTimer->stop();
    const bool hadSession = s.session.has_value();
    const BackendTiming timing = s.timing;
    QTimer *timer = s.refreshTimer;
    const quint64 epoch = s.epoch + 1;
    s = State();
    s.timing = timing;
    s.refreshTimer = timer;
    s.epoch = epoch;
    // Waiters of a renewal or a write of the previous client must not wait forever.
    Q_EMIT notifier()->refreshFinished();
    Q_EMIT notifier()->persisted();
    if (hadSession)
        Q_EMIT notifier()->authChanged(AuthEvent::SignedOut);
}

bool Backend::initialized()
{
    return st().initialized;
}

QString Backend::url()
{
    return st().url;
}

QString Backend::anonKey()
{
    return st().anonKey;
}

QString Backend::storeKey()
{
    // One entry per backend, so that a test server never reads the real program's session.
    return QStringLiteral("session@") + st().url;
}

BackendNotifier *Backend::notifier()
{
    // Lives as long as the process; created on first use on the UI thread.
    static BackendNotifier *n = new BackendNotifier;
    return n;
}

void Backend::setTiming(const BackendTiming &timing)
{
    st().timing = timing;
}

const BackendTiming &Backend::timing()
{
    return st().timing;
}

// --- Session ------------------------------------------------------------------------------

std::optional<Session> Backend::currentSession()
{
    return st().session;
}

bool Backend::signedIn()
{
    return st().session.has_value();
}

QString Backend::userId()
{
    return st().session ? st().session->userId() : QString();
}

QString Backend::accessToken()
{
    return st().session ? st().session->accessToken : QString();
}

QMetaObject::Connection Backend::authEvents(const QObject *context, AuthListener fn)
{
    auto conn = QObject::connect(notifier(), &BackendNotifier::authChanged, context,
                                 [fn](AuthEvent event) { fn(event, Backend::currentSession()); });
    fn(AuthEvent::InitialSession, currentSession());
    return conn;
}

// --- Auth ---------------------------------------------------------------------------------

QCoro::Task<Session> Backend::signInWithPassword(QString email, QString password)
{
    const quint64 epoch = st().epoch;
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    BackendRequest request = authRequest(QByteArrayLiteral("POST"), QStringLiteral("/token"),
                                         BackendWire::query({{"grant_type", "password"}}), body);
    const QJsonValue answer = co_await authCall(std::move(request), QString());
    Session session = sessionOf(answer);
    if (st().epoch == epoch) {
        setSession(session, AuthEvent::SignedIn);
        co_await persist();
    }
    co_return session;
}

QCoro::Task<SignUpResult> Backend::signUp(QString email, QString password, QJsonObject metadata,
                                          QString redirectTo)
{
    const quint64 epoch = st().epoch;
    BackendWire::Query query;
    if (!redirectTo.isEmpty())
        query.emplaceBack("redirect_to", BackendWire::encode(redirectTo));
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("data"), metadata}};
    BackendRequest request =
        authRequest(QByteArrayLiteral("POST"), QStringLiteral("/signup"), query, body);
    const QJsonObject answer = (co_await authCall(std::move(request), QString())).toObject();

    SignUpResult result;
    if (answer.contains(QStringLiteral("access_token"))) {
        result.session = sessionOf(answer);
        result.user = result.session->user;
        if (st().epoch == epoch) {
            setSession(*result.session, AuthEvent::SignedIn);
            co_await persist();
        }
        co_return result;
    }
    // Waiting for confirmation: the bare account (some versions wrap it in "user").
    result.user = answer.contains(QStringLiteral("id"))
                      ? answer
                      : answer.value(QStringLiteral("user")).toObject();
    const QJsonValue identities = result.user.value(QStringLiteral("identities"));
    // The service hides an existing confirmed address behind an account without identities.
    if (identities.isArray() && identities.toArray().isEmpty())
        throw BackendException(422, QStringLiteral("User already registered"),
                               QStringLiteral("user_already_exists"));
    co_return result;
}

QCoro::Task<> Backend::resetPasswordForEmail(QString email, QString redirectTo)
{
    BackendWire::Query query;
    if (!redirectTo.isEmpty())
        query.emplaceBack("redirect_to", BackendWire::encode(redirectTo));
    BackendRequest request = authRequest(QByteArrayLiteral("POST"), QStringLiteral("/recover"),
                                         query, QJsonObject{{QStringLiteral("email"), email}});
    co_await authCall(std::move(request), QString());
}

QCoro::Task<> Backend::signOut()
{
    const std::optional<Session> old = st().session;
    if (!old)
        co_return;
    setSession(std::nullopt, AuthEvent::SignedOut);
    co_await persist();
    // Only this device's session is revoked; the member stays signed in elsewhere.
    BackendRequest request = authRequest(QByteArrayLiteral("POST"), QStringLiteral("/logout"),
                                         BackendWire::query({{"scope", "local"}}), std::nullopt);
    try {
        co_await authCall(std::move(request), old->accessToken);
    } catch (...) {
        // Offline, or the session was already gone on the server: the local sign-out stands.
    }
}

QCoro::Task<Backend::RefreshResult> Backend::refreshSession()
{
    if (st().refreshing) {
        const quint64 epoch = st().epoch;
        co_await qCoro(notifier(), &BackendNotifier::refreshFinished);
        co_return st().epoch == epoch ? st().lastRefresh : RefreshResult::NoSession;
    }
    if (!st().session)
        co_return RefreshResult::NoSession;

    const quint64 epoch = st().epoch;
    const Session used = *st().session;
    st().refreshing = true;
    RefreshResult result = RefreshResult::Failed;
    std::optional<Session> renewed;
    bool dead = false;
    BackendRequest request =
        authRequest(QByteArrayLiteral("POST"), QStringLiteral("/token"),
                    BackendWire::query({{"grant_type", "refresh_token"}}),
                    QJsonObject{{QStringLiteral("refresh_token"), used.refreshToken}});
    try {
        const QJsonValue answer = co_await authCall(std::move(request), QString());
        renewed = Session::fromResponse(answer.toObject(), nowMs());
    } catch (const BackendException &e) {
        dead = !transient(e);
    } catch (...) {
    }

    if (st().epoch != epoch)
        co_return RefreshResult::NoSession; // a new client took over meanwhile

    State &s = st();
    s.refreshing = false;
    if (!s.session || s.session->refreshToken != used.refreshToken) {
        // Signed out or signed in again while the renewal ran: its answer is stale.
        result = s.session ? RefreshResult::Refreshed : RefreshResult::NoSession;
    } else if (renewed) {
        if (renewed->user.isEmpty())
            renewed->user = used.user;
        setSession(std::move(renewed), AuthEvent::TokenRefreshed);
        result = RefreshResult::Refreshed;
    } else if (dead) {
        setSession(std::nullopt, AuthEvent::SignedOut);
        result = RefreshResult::Ended;
    } else {
        scheduleRetry();
        result = RefreshResult::Failed;
    }
    s.lastRefresh = result;
    Q_EMIT notifier()->refreshFinished();
    if (result == RefreshResult::Refreshed || result == RefreshResult::Ended)
        co_await persist();
    co_return result;
}

// --- Shared plumbing ----------------------------------------------------------------------

TableQuery Backend::from(QString table)
{
    return TableQuery(std::move(table));
}

TableQuery Backend::rpc(QString function, QJsonObject args)
{
    return TableQuery::rpc(std::move(function), std::move(args));
}

RealtimeChannel *Backend::channel(QString name)
{
    return Realtime::channel(std::move(name));
}

void Backend::removeChannel(RealtimeChannel *channel)
{
    Realtime::removeChannel(channel);
}

BackendException Backend::noAnswer(const Http::Response &response)
{
    if (response.timedOut)
        return BackendException(0, QStringLiteral("timeout"));
    // Worded so that the login page's error mapping recognises a network failure.
    return BackendException(0, QStringLiteral("Network error: ") + response.errorText);
}

QJsonValue Backend::answerOf(const Http::Response &response, Refusal refusal)
{
    if (response.status == 0)
        throw noAnswer(response);
    if (!response.ok())
        throw refusal(response);
    return BackendWire::fromJson(response.body);
}

bool Backend::tokenExpired()
{
    const std::optional<Session> &s = st().session;
    return s && nowMs() >= s->expiresAtMs - kExpirySkewMs;
}

QCoro::Task<> Backend::ensureFreshToken()
{
    if (tokenExpired())
        co_await refreshSession();
}

QCoro::Task<Http::Response> Backend::send(BackendRequest request, UnauthorizedCheck unauthorized)
{
    co_await ensureFreshToken();
    const int timeoutMs = st().timing.requestTimeoutMs;
    const QString token = accessToken();
    Http::Response res = co_await Http::send(toNetworkRequest(request, token), request.verb,
                                             request.body, timeoutMs);
    if (!unauthorized || !unauthorized(res) || token.isEmpty() || !st().session)
        co_return res;
    // Once: renew the session unless another request already did, then try again.
    if (accessToken() == token) {
        const RefreshResult renewed = co_await refreshSession();
        if (renewed != RefreshResult::Refreshed)
            co_return res;
    }
    const QString fresh = accessToken();
    Http::Response again = co_await Http::send(toNetworkRequest(request, fresh), request.verb,
                                               request.body, timeoutMs);
    co_return again;
}
