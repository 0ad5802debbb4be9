/*
 * Keeps one shared websocket to the realtime service, speaking Phoenix frames: JSON objects with
 * topic, event, payload, ref and join_ref. Realtime owns the socket, the heartbeat and reconnect
 * timers, the ref counter and the list of channels; each RealtimeChannel holds the postgres-change
 * bindings of one topic and its join state (Joining, Joined, Errored, Closed). A channel's
 * subscribe opens the socket on demand, onConnected joins every channel, onFrame hands each frame
 * to the channels of its topic, and onDropped marks them errored and schedules a reconnect with
 * growing pauses. Renewed tokens are pushed to joined channels, and the socket closes once the
 * last channel is removed.
 */
#include "data/backend/realtime.h"

#include "data/backend/backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

namespace {

// Refs may arrive as strings or numbers; a number becomes its integer text, so 7 and "7" compare
// equal. Anything else becomes empty text.
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return QString();
}

// Picks the pause for a try, repeating the last entry: with {1000, 2000, 5000, 10000}, tries 0 to
// 3 get those values and try 6 gets 10000. An empty list falls back to 10000 ms.
int pause(const QList<int> &pauses, int tries)
{
    return pauses.isEmpty() ? 10000 : pauses.at(qMin(tries, int(pauses.size()) - 1));
}

} // namespace

// --- Frames -------------------------------------------------------------------------------

QByteArray PhoenixMessage::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("topic"), topic);
    o.insert(QStringLiteral("event"), event);
    o.insert(QStringLiteral("payload"), payload);
    // An empty ref goes out as JSON null, while an empty join_ref is left out entirely.
    o.insert(QStringLiteral("ref"), ref.isEmpty() ? QJsonValue() : QJsonValue(ref));
    if (!joinRef.isEmpty())
        o.insert(QStringLiteral("join_ref"), joinRef);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<PhoenixMessage> PhoenixMessage::decode(const QByteArray &frame)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(frame, &err);
    // Only objects with a string topic and event are accepted; a missing payload becomes an empty
    // object and missing refs empty text.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QStringLiteral("topic")).isString() ||
        !o.value(QStringLiteral("event")).isString())
        return std::nullopt;
    PhoenixMessage m;
    m.topic = o.value(QStringLiteral("topic")).toString();
    m.event = o.value(QStringLiteral("event")).toString();
    m.payload = o.value(QStringLiteral("payload")).toObject();
    m.ref = textOf(o.value(QStringLiteral("ref")));
    m.joinRef = textOf(o.value(QStringLiteral("join_ref")));
    return m;
}

// --- Channel ------------------------------------------------------------------------------

RealtimeChannel::RealtimeChannel(QString name, QObject *parent)
    : QObject(parent), m_name(std::move(name))
{
    m_joinTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    // An unanswered join counts as a failure that is retried through the rejoin backoff.
    connect(&m_joinTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("timeout"), true); });
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        // The rejoin fires only while the channel is wanted and the socket is open; otherwise
        // onConnected joins it when the connection returns.
        if (m_wanted && Realtime::connected())
            join();
    });
}

QString RealtimeChannel::eqFilter(const QString &column, const QString &value)
{
    // Column id and value 42 give id=eq.42; the value goes in as given, without encoding.
    return column + QStringLiteral("=eq.") + value;
}

RealtimeChannel &RealtimeChannel::onPostgresChanges(const QString &event, const QString &table,
                                                    const QString &filter, Handler handler,
                                                    const QString &schema)
{
    // Events are upper-cased to compare with the server's echo and with change types. The join
    // payload is built from the bindings, so one added after a join is missing there and
    // onJoinReply's count check then refuses the reply.
    m_bindings.append(Binding{event.toUpper(), schema, table, filter, std::move(handler), {}});
    return *this;
}

void RealtimeChannel::subscribe()
{
    // Subscribing twice, or after removal, does nothing.
    if (m_removed || m_wanted)
        return;
    m_wanted = true;
    if (Realtime::connected())
        join();
    else
        Realtime::instance()->ensureConnected();
}

QJsonObject RealtimeChannel::joinPayload(const QString &token) const
{
    QJsonArray changes;
    // Each binding becomes one entry, in binding order; onJoinReply matches the server's echo by
    // this position.
    for (const Binding &b : m_bindings) {
        QJsonObject c{{QStringLiteral("event"), b.event},
                      {QStringLiteral("schema"), b.schema},
                      {QStringLiteral("table"), b.table}};
        if (!b.filter.isEmpty())
            c.insert(QStringLiteral("filter"), b.filter);
        changes.append(c);
    }
    QJsonObject config{
        {QStringLiteral("broadcast"),
         QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"),
         QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
        {QStringLiteral("postgres_changes"), changes},
        {QStringLiteral("private"), false}};
    QJsonObject payload{{QStringLiteral("config"), config}};
    // Without a member's token the server authorises with the key of the address.
    if (!token.isEmpty())
        payload.insert(QStringLiteral("access_token"), token);
    return payload;
}

// Joins with a fresh token. A coroutine of its own: the channel may go while it waits.
QCoro::Task<> RealtimeChannel::joinWhenFresh(QPointer<RealtimeChannel> channel)
{
    co_await Backend::ensureFreshToken();
    if (channel)
        channel->join();
}

QCoro::Task<> RealtimeChannel::renewThenRejoin(QPointer<RealtimeChannel> channel)
{
    // The renewal's outcome is not checked: the rejoin is scheduled either way and carries
    // whatever token is current by then.
    co_await Backend::refreshSession();
    if (channel)
        channel->scheduleRejoin();
}

void RealtimeChannel::join()
{
    if (!m_wanted || m_removed || !Realtime::connected())
        return;
    // The Joining check keeps a second call from starting another renewal. When joinWhenFresh
    // calls join afterwards, the state is already Joining, so the join is sent even if the token
    // still counts as expired.
    if (Backend::tokenExpired() && m_state != State::Joining) {
        m_state = State::Joining; // a renewal runs first; the join follows
        joinWhenFresh(QPointer<RealtimeChannel>(this));
        return;
    }
    Realtime *rt = Realtime::instance();
    // One ref serves as both ref and join_ref of the join; the reply, the leave and token pushes
    // are tied to it.
    m_joinRef = rt->nextRef();
    m_joinToken = Backend::accessToken();
    m_state = State::Joining;
    rt->send(PhoenixMessage{topic(), QStringLiteral("phx_join"), joinPayload(m_joinToken),
                            m_joinRef, m_joinRef});
    // Without a reply within joinTimeoutMs the channel fails and retries.
    m_joinTimer.start(Backend::timing().joinTimeoutMs);
}

void RealtimeChannel::fail(const QString &reason, bool retry)
{
    m_joinTimer.stop();
    // State and rejoin timer are set before subscribeFailed is emitted, so listeners already see
    // an errored channel.
    m_state = State::Errored;
    if (retry)
        scheduleRejoin();
    Q_EMIT subscribeFailed(reason);
}

void RealtimeChannel::scheduleRejoin()
{
    if (!m_wanted || m_removed)
        return;
    // Tries add up across failures and reset only on a successful join; with the default rejoinMs
    // the fourth and later retries each wait 10000 ms.
    m_rejoinTimer.start(pause(Backend::timing().rejoinMs, m_rejoinTries));
    ++m_rejoinTries;
}

void RealtimeChannel::dropped()
{
    // The connection went: every channel joins again once it is back.
    m_joinTimer.stop();
    m_rejoinTimer.stop();
    // A closed channel stays closed; any other becomes errored and is joined again by onConnected.
    if (m_state != State::Closed)
        m_state = State::Errored;
}

void RealtimeChannel::onJoinReply(const QJsonObject &payload)
{
    m_joinTimer.stop();
    const QJsonObject response = payload.value(QStringLiteral("response")).toObject();
    // Any status other than ok is a refusal; without a reason, the text "join refused" is
    // reported.
    if (payload.value(QStringLiteral("status")).toString() != QLatin1String("ok")) {
        const QString reason =
            response.value(QStringLiteral("reason")).toString(QStringLiteral("join refused"));
        // An expired token: renew the session first; the next join carries the new token.
        const bool expired = reason.contains(QLatin1String("expired"), Qt::CaseInsensitive) ||
                             reason.startsWith(QLatin1String("InvalidJWT"));
        // The renewal schedules its own rejoin, so fail is told not to retry; any other refusal
        // retries through the backoff.
        if (expired)
            renewThenRejoin(QPointer<RealtimeChannel>(this));
        fail(reason, !expired);
        return;
    }
    // The server echoes the subscriptions in order, each with its id.
    const QJsonArray server = response.value(QStringLiteral("postgres_changes")).toArray();
    // Matching is by position: counts must agree and each echoed entry must have the same event,
    // schema, table and filter, and the loop stops at the first difference.
    bool match = server.size() == m_bindings.size();
    for (qsizetype i = 0; match && i < m_bindings.size(); ++i) {
        const QJsonObject o = server.at(i).toObject();
        Binding &b = m_bindings[i];
        match = o.value(QStringLiteral("event")).toString().toUpper() == b.event &&
                o.value(QStringLiteral("schema")).toString() == b.schema &&
                o.value(QStringLiteral("table")).toString() == b.table &&
                o.value(QStringLiteral("filter")).toString() == b.filter;
        b.id = textOf(o.value(QStringLiteral("id")));
    }
    if (!match) {
        // The server subscribed to something else: leave rather than deliver wrong rows.
        m_wanted = false;
        // The leave carries the join ref so that the server ties it to this join.
        Realtime::instance()->send(PhoenixMessage{
            topic(), QStringLiteral("phx_leave"), {}, Realtime::instance()->nextRef(), m_joinRef});
        fail(QStringLiteral("mismatch between server and client bindings for postgres changes"),
             false);
        // Closed is set after fail, which marks Errored, so the channel ends closed and later
        // close frames leave it alone.
        m_state = State::Closed;
        return;
    }
    m_state = State::Joined;
    // A successful join resets the rejoin backoff.
    m_rejoinTries = 0;
    // The session may have been renewed while the join was on its way.
    const QString token = Backend::accessToken();
    if (!token.isEmpty() && token != m_joinToken)
        pushToken(token);
    Q_EMIT subscribed();
}

void RealtimeChannel::pushToken(const QString &token)
{
    // Only joined channels take a new token; a joining channel compares the current one when its
    // reply arrives, and the same token is never sent twice.
    if (m_state != State::Joined || token.isEmpty() || token == m_joinToken)
        return;
    m_joinToken = token;
    Realtime *rt = Realtime::instance();
    rt->send(PhoenixMessage{topic(), QStringLiteral("access_token"),
                            QJsonObject{{QStringLiteral("access_token"), token}}, rt->nextRef(),
                            m_joinRef});
}

void RealtimeChannel::handle(const PhoenixMessage &m)
{
    if (m.event == QLatin1String("phx_reply")) {
        // Replies to other refs, such as token pushes or an earlier join, are dropped.
        if (m_state == State::Joining && m.ref == m_joinRef)
            onJoinReply(m.payload);
        return;
    }
    if (m.event == QLatin1String("postgres_changes")) {
        // Changes that arrive before the join is confirmed are dropped.
        if (m_state == State::Joined)
            dispatch(m.payload);
        return;
    }
    if (m.event == QLatin1String("phx_close") || m.event == QLatin1String("phx_error")) {
        // Ignore the close of an earlier join of the same topic.
        if (!m.ref.isEmpty() && m.ref != m_joinRef)
            return;
        if (m_state == State::Closed)
            return;
        m_joinTimer.stop();
        m_state = State::Errored;
        // Any state but Closed becomes errored and retries with the backoff.
        scheduleRejoin();
        return;
    }
    if (m.event == QLatin1String("system") &&
        m.payload.value(QStringLiteral("status")).toString() == QLatin1String("error")) {
        // The join stands but the subscription failed (the server retries by itself), or the
        // token was refused (a close follows and the channel joins again).
        Q_EMIT subscribeFailed(m.payload.value(QStringLiteral("message")).toString());
    }
}

void RealtimeChannel::dispatch(const QJsonObject &payload)
{
    const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
    PostgresChange change;
    // Upper-casing lets the type compare with binding events such as INSERT.
    change.type = data.value(QStringLiteral("type")).toString().toUpper();
    change.schema = data.value(QStringLiteral("schema")).toString();
    change.table = data.value(QStringLiteral("table")).toString();
    change.commitTimestamp = data.value(QStringLiteral("commit_timestamp")).toString();
    change.record = data.value(QStringLiteral("record")).toObject();
    change.oldRecord = data.value(QStringLiteral("old_record")).toObject();
    change.errors = data.value(QStringLiteral("errors"));
    // A missing errors field is stored as JSON null, not undefined, so handlers test a single
    // empty value.
    if (change.errors.isUndefined())
        change.errors = QJsonValue();

    // Route by the subscription ids the change matched; without ids, by table and event.
    const QJsonValue idsValue = payload.value(QStringLiteral("ids"));
    QStringList ids;
    for (const QJsonValue &id : idsValue.toArray())
        ids.append(textOf(id));
    QList<Handler> targets;
    for (const Binding &b : std::as_const(m_bindings)) {
        // With an ids array a binding receives the change only when its server id is listed, so an
        // empty array reaches none; without ids, schema and table decide. Either way the event
        // must be * or equal the change type.
        const bool routed = idsValue.isArray()
                                ? ids.contains(b.id)
                                : b.schema == change.schema && b.table == change.table;
        if (routed && (b.event == QLatin1String("*") || b.event == change.type) && b.handler)
            targets.append(b.handler);
    }
    // Handlers are gathered before any is called, and the guard stops delivery once a handler has
    // deleted or removed the channel.
    QPointer<RealtimeChannel> self(this);
    for (const Handler &h : targets) {
        if (!self || m_removed)
            return;
        try {
            h(change);
        } catch (...) {
            // A failing handler must not take the connection down with it.
        }
    }
}

// --- Connection ---------------------------------------------------------------------------

Realtime::Realtime()
{
    // The heartbeat repeats; each reconnect is scheduled singly by onDropped.
    m_heartbeatTimer.setSingleShot(false);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &Realtime::heartbeat);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &Realtime::ensureConnected);
    // The fresh token goes to every joined channel after each renewal.
    connect(Backend::notifier(), &BackendNotifier::authChanged, this, [this](AuthEvent event) {
        // Only a new or renewed token is pushed; sign-out leaves the channels untouched here.
        if (event != AuthEvent::TokenRefreshed && event != AuthEvent::SignedIn)
            return;
        const QString token = Backend::accessToken();
        for (RealtimeChannel *c : std::as_const(m_channels))
            c->pushToken(token);
    });
}

Realtime *Realtime::instance()
{
    // Lives as long as the process; created on first use on the UI thread.
    static Realtime *rt = new Realtime;
    return rt;
}

QUrl Realtime::socketUrl()
{
    QString base = Backend::url();
    if (base.startsWith(QLatin1String("https://")))
        base.replace(0, 5, QStringLiteral("wss"));
    else if (base.startsWith(QLatin1String("http://")))
        base.replace(0, 4, QStringLiteral("ws"));
    // The key is percent-encoded so its characters cannot add query parameters.
    return BackendWire::url(base, QStringLiteral("/realtime/v1/websocket"),
                            BackendWire::query({{"apikey", BackendWire::encode(Backend::anonKey())},
                                                {"vsn", "1.0.0"}}));
}

bool Realtime::connected()
{
    return instance()->m_open;
}

QList<RealtimeChannel *> Realtime::channels()
{
    return instance()->m_channels;
}

RealtimeChannel *Realtime::channel(QString name)
{
    Realtime *rt = instance();
    // One channel per topic: a second one on the same topic would make the server close the
    // first, so the newer owner replaces the older (on the same connection).
    RealtimeChannel *older = nullptr;
    for (RealtimeChannel *c : std::as_const(rt->m_channels)) {
        if (c->name() == name)
            older = c;
    }
    // The new channel is added before the older one is removed, so the list never empties in
    // between and closeIfIdle keeps the socket.
    auto *c = new RealtimeChannel(std::move(name), rt);
    rt->m_channels.append(c);
    removeChannel(older);
    return c;
}

void Realtime::removeChannel(RealtimeChannel *channel)
{
    Realtime *rt = instance();
    // Unknown or already removed channels are ignored, so each removal runs once.
    if (!channel || !rt->m_channels.contains(channel))
        return;
    rt->m_channels.removeAll(channel);
    // A leave goes out only when the server may hold a join; errored or closed channels have none.
    if (rt->m_open && (channel->m_state == RealtimeChannel::State::Joined ||
                       channel->m_state == RealtimeChannel::State::Joining))
        rt->send(PhoenixMessage{
            channel->topic(), QStringLiteral("phx_leave"), {}, rt->nextRef(), channel->m_joinRef});
    channel->m_removed = true;
    channel->m_wanted = false;
    channel->m_state = RealtimeChannel::State::Closed;
    channel->m_joinTimer.stop();
    channel->m_rejoinTimer.stop();
    // Deletion waits for the event loop, so a removal from inside the channel's own handler or
    // signal does not destroy it under its caller.
    channel->deleteLater();
    rt->closeIfIdle();
}

void Realtime::reset()
{
    Realtime *rt = instance();
    // A copy is walked because removeChannel edits the list.
    const QList<RealtimeChannel *> all = rt->m_channels;
    for (RealtimeChannel *c : all)
        removeChannel(c);
    rt->closeIfIdle();
    // With every channel removed, refs start again from 1.
    rt->m_ref = 0;
}

QString Realtime::nextRef()
{
    // Increasing decimal refs are shared by joins, leaves, pushes and heartbeats on the one
    // connection.
    return QString::number(++m_ref);
}

void Realtime::send(const PhoenixMessage &message)
{
    // Frames sent while the socket is closed or still connecting are dropped, not queued; channels
    // join again from onConnected instead.
    if (m_socket && m_open)
        m_socket->sendTextMessage(QString::fromUtf8(message.encode()));
}

void Realtime::ensureConnected()
{
    bool wanted = false;
    for (RealtimeChannel *c : std::as_const(m_channels))
        wanted = wanted || c->m_wanted;
    // A socket opens only when some channel wants one, and never while one exists, open or still
    // connecting.
    if (!wanted || m_socket)
        return;
    m_reconnectTimer.stop();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QWebSocket *socket = m_socket;
    connect(socket, &QWebSocket::connected, this, &Realtime::onConnected);
    connect(socket, &QWebSocket::textMessageReceived, this, &Realtime::onFrame);
    connect(socket, &QWebSocket::stateChanged, this,
            [this, socket](QAbstractSocket::SocketState s) {
                if (s == QAbstractSocket::UnconnectedState && socket == m_socket)
                    onDropped();
            });
    socket->open(socketUrl());
}

void Realtime::onConnected()
{
    // A new connection resets the reconnect backoff and the heartbeat tracking.
    m_open = true;
    m_reconnectTries = 0;
    m_pendingHeartbeat.clear();
    m_heartbeatTimer.start(Backend::timing().heartbeatMs);
    const QList<RealtimeChannel *> all = m_channels;
    for (RealtimeChannel *c : all) {
        // Pending rejoins are cancelled since every channel joins now; join itself skips channels
        // that are not wanted.
        c->m_rejoinTimer.stop();
        c->join();
    }
}

void Realtime::onDropped()
{
    QWebSocket *socket = m_socket;
    // The socket is detached and its signals disconnected before the channels learn of the drop,
    // so its later signals are ignored; deleteLater lets its current signal finish first.
    m_socket = nullptr;
    m_open = false;
    m_heartbeatTimer.stop();
    m_pendingHeartbeat.clear();
    if (socket) {
        socket->disconnect(this);
        socket->deleteLater();
    }
    bool wanted = false;
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        c->dropped();
        wanted = wanted || c->m_wanted;
    }
    // Reconnection happens only while some channel still wants the connection; the default pauses
    // are 1000, 2000 and 5000, then 10000 ms for each later try.
    if (wanted) {
        m_reconnectTimer.start(pause(Backend::timing().reconnectMs, m_reconnectTries));
        ++m_reconnectTries;
    }
}

void Realtime::closeIfIdle()
{
    // The socket stays while any channel exists, even one that is not wanted.
    if (!m_channels.isEmpty())
        return;
    m_reconnectTimer.stop();
    m_reconnectTries = 0;
    if (m_socket) {
        QWebSocket *socket = m_socket;
        m_socket = nullptr;
        m_open = false;
        m_heartbeatTimer.stop();
        socket->disconnect(this);
        socket->close(); // after the frames already queued, such as the last leave
        socket->deleteLater();
    }
}

void Realtime::heartbeat()
{
    if (!m_socket || !m_open)
        return;
    if (!m_pendingHeartbeat.isEmpty()) {
        // The previous heartbeat went unanswered: the connection is dead; start again.
        m_socket->abort();
        return;
    }
    // At most one heartbeat is outstanding; its ref must come back in a reply before the next
    // tick, one heartbeatMs later.
    m_pendingHeartbeat = nextRef();
    send(PhoenixMessage{
        QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, m_pendingHeartbeat, QString()});
}

void Realtime::onFrame(const QString &frame)
{
    const std::optional<PhoenixMessage> m = PhoenixMessage::decode(frame.toUtf8());
    if (!m)
        return;
    if (m->topic == QLatin1String("phoenix")) {
        // Only the reply to the latest heartbeat clears it; every other frame on the phoenix topic
        // is dropped.
        if (m->event == QLatin1String("phx_reply") && m->ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    // A copy is walked and membership checked again, since a handler may remove channels,
    // including ones not yet visited.
    const QList<RealtimeChannel *> all = m_channels;
    for (RealtimeChannel *c : all) {
        if (c->topic() == m->topic && m_channels.contains(c))
            c->handle(*m);
    }
}
