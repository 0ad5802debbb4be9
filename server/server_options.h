#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line sets. Defaults are those of a plain local run.
struct ServerOptions
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 54321; // 0: any free port (the chosen one is printed)
    QString dataDir;
    QString seed = QStringLiteral("none"); // "demo" or "none"
    QString publicUrl;                     // base address written into mails and redirects
    QStringList redirectAllow;             // extra address prefixes allowed as redirect_to
    bool confirmEmail = false;             // sign-ups wait for their confirmation link
    bool printAnonKey = false;
    int jwtExpSecs = 3600;
    int writeLimit = 120; // REST function writes per member per minute
    int authLimit = 30;   // sign-in, sign-up and recovery calls per address per minute
    int maxBodyBytes = 256 * 1024;

    // News: who may publish and how often (table queries under /rest/v1).
    int newsMinRep = 0;         // reputation needed to publish; verified members always may
    int newsPostLimit = 10;     // news posts per member per hour; 0 disables
    int newsMessageLimit = 30;  // thread messages per member per minute; 0 disables

    // Realtime.
    int realtimeIdleSecs = 60;       // a connection that sends nothing for this long is closed
    int realtimeQueueKib = 1024;     // outgoing backlog per connection before it is closed

    // The web site endpoints.
    QString latestVersion;           // empty: no update is offered
    QString downloadUrl;             // where an update is fetched (default: this server's page)
    QString releaseNotes;
    bool forceUpdate = false;
    bool previewAllowLoopback = false; // test flag: link previews may fetch loopback addresses
    int previewTimeoutMs = 7000;

    // Parses the process arguments; on --help, --version or an error it prints and sets
    // `exitCode` (0 for help), and the caller stops.
    static ServerOptions parse(const QStringList &arguments, int *exitCode);

    QString baseUrl(quint16 actualPort) const; // publicUrl, or http://host:port

    // A version ("1.2.0", "1.2.0+7") as numbers that compare in release order; none when the
    // text is not a version.
    static std::optional<QList<qint64>> versionKey(const QString &version);
};
