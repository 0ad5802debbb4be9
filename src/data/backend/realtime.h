#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWebSocket;

// One frame of the realtime protocol (Phoenix, version 1.0.0: a JSON object per text frame).
struct PhoenixMessage
{
    QString topic;
    QString event;
    QJsonObject payload;
    QString ref;     // empty: null
    QString joinRef; // empty: left out

    QByteArray encode() const;
    // None for a frame that is not such an object.
    static std::optional<PhoenixMessage> decode(const QByteArray &frame);
};

// A database change delivered on a channel.
struct PostgresChange
{
    QString type; // INSERT, UPDATE or DELETE
    QString schema;
    QString table;
    QString commitTimestamp;
    QJsonObject record;    // the new row (INSERT, UPDATE)
    QJsonObject oldRecord; // the old row or its key (UPDATE, DELETE)
    QJsonValue errors;     // null, or a list of texts
};

// A named subscription to database changes. Obtain it from Backend::channel(name), add
// handlers, then subscribe(); remove it with Backend::removeChannel. A refused or lost join
// is reported through subscribeFailed and retried with back-off; the caller decides
// whether to tell anyone.
class RealtimeChannel : public QObject
{
    Q_OBJECT
public:
    enum class State { Closed, Joining, Joined, Errored };
    using Handler = std::function<void(const PostgresChange &)>;

    QString name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    State state() const { return m_state; }

    // event: "INSERT", "UPDATE", "DELETE" or "*". filter: "" or "column=op.value"
    // (see eqFilter). Add every handler before subscribe().
    RealtimeChannel &onPostgresChanges(const QString &event, const QString &table,
                                       const QString &filter, Handler handler,
                                       const QString &schema = QStringLiteral("public"));
    void subscribe();

    // "column=eq.value": the equality filter of a subscription.
    static QString eqFilter(const QString &column, const QString &value);

Q_SIGNALS:
    void subscribed();
    void subscribeFailed(const QString &reason);

private:
    friend class Realtime;
    struct Binding
    {
        QString event;
        QString schema;
        QString table;
        QString filter;
        Handler handler;
        QString id; // given by the server in the join reply
    };

    RealtimeChannel(QString name, QObject *parent);
    QJsonObject joinPayload(const QString &token) const;
    void join();
    static QCoro::Task<> joinWhenFresh(QPointer<RealtimeChannel> channel);
    static QCoro::Task<> renewThenRejoin(QPointer<RealtimeChannel> channel);
    void onJoinReply(const QJsonObject &payload);
    void fail(const QString &reason, bool retry);
    void scheduleRejoin();
    void dropped();
    void handle(const PhoenixMessage &message);
    void dispatch(const QJsonObject &payload);
    void pushToken(const QString &token);

    QString m_name;
    QList<Binding> m_bindings;
    State m_state = State::Closed;
    bool m_wanted = false; // subscribe() was called and the channel was not removed
    bool m_removed = false;
    QString m_joinRef;
    QString m_joinToken;
    int m_rejoinTries = 0;
    QTimer m_joinTimer;
    QTimer m_rejoinTimer;
};

// The one realtime connection shared by every channel: opened with the first subscribed
// channel, closed when the last channel is removed, kept alive by a heartbeat and
// reopened with back-off after a drop (every channel then joins again).
class Realtime : public QObject
{
    Q_OBJECT
public:
    // A new channel named `name`. One name is one topic on the server, so an older channel
    // of the same name is removed (and deleted later): hold channels in a QPointer.
    static RealtimeChannel *channel(QString name);
    static void removeChannel(RealtimeChannel *channel);
    static QList<RealtimeChannel *> channels();
    // Removes every channel and closes the connection (the client's shutdown).
    static void reset();

    static QUrl socketUrl();
    static bool connected();

private:
    friend class RealtimeChannel;
    Realtime();
    static Realtime *instance();

    QString nextRef();
    void send(const PhoenixMessage &message);
    void ensureConnected();
    void onConnected();
    void onDropped();
    void onFrame(const QString &frame);
    void heartbeat();
    void closeIfIdle();

    QWebSocket *m_socket = nullptr;
    QList<RealtimeChannel *> m_channels;
    quint64 m_ref = 0;
    QString m_pendingHeartbeat;
    int m_reconnectTries = 0;
    bool m_open = false;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
};
