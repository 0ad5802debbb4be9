#pragma once

#include "http/http_adapter.h"

#include <QList>
#include <QObject>

#include <optional>

class AuthResolver;
class QWebSocket;
struct ChangeEvent;

// /realtime/v1/websocket: the hosted realtime service's protocol 1.0.0 (Phoenix JSON frames)
// for database changes. A client joins "realtime:<name>" with postgres_changes subscriptions
// and an access token; every committed change of a watched table (whatever door made it)
// reaches the channels whose subscriptions match it and whose member may read the row.
// Each connection's outgoing backlog is bounded: a client that does not read is closed rather
// than let the server's memory grow.
class RealtimeService : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        int idleSecs = 60;               // silence after which a connection is closed
        qint64 queueBytes = 1024 * 1024; // unsent backlog after which a connection is closed
        int maxConnections = 1000;
        int maxChannels = 100;      // joined topics per connection
        int maxSubscriptions = 100; // postgres_changes entries per join
    };

    RealtimeService(const AuthResolver &resolver, Config config, QObject *parent = nullptr);
    ~RealtimeService() override;

    // The WebSocket upgrade gate: none accepts, an answer refuses.
    std::optional<HttpResponse> gate(const HttpRequest &request) const;
    // Takes an accepted WebSocket (and its ownership).
    void accept(QWebSocket *socket);
    // Delivers one committed change.
    void publish(const ChangeEvent &event);

    int connectionCount() const { return int(m_connections.size()); }

private:
    class Connection;
    friend class Connection;

    const AuthResolver &m_resolver;
    Config m_config;
    QList<Connection *> m_connections;
};
