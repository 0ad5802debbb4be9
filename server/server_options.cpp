/*
 * Turns the process arguments into a ServerOptions value, and derives from it the base address
 * used in links and a sortable key for version strings. parse declares every option on a
 * QCommandLineParser and answers --help and --version by printing and setting exitCode to 0.
 * Otherwise it copies each set option over the struct's defaults and validates it. A problem
 * prints one message to stderr and sets exitCode to 2; on success exitCode stays -1, which the
 * caller reads as go on. baseUrl and versionKey work on already parsed values and keep no state.
 */
#include "server_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace {

// Copies the option into *out only when it is set and parses as an integer within [min, max], both
// ends included. An unset option returns true and leaves *out at its default. For example
// --port=70000 against 0..65535 sets the error and returns false, with *out untouched.
bool readInt(const QCommandLineParser &p, const QString &name, int min, int max, int *out,
             QString *error)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        *error = QStringLiteral("--%1 expects a number from %2 to %3").arg(name).arg(min).arg(max);
        return false;
    }
    *out = v;
    return true;
}

} // namespace

ServerOptions ServerOptions::parse(const QStringList &arguments, int *exitCode)
{
    *exitCode = -1;
    ServerOptions o;
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Zanvelo local backend: auth, REST function, table queries, realtime and storage on one "
        "machine, with its data in SQLite in a data folder."));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {QStringLiteral("host"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
         QStringLiteral("address")},
        {QStringLiteral("port"),
         QStringLiteral("Port to listen on (default 54321; 0 picks a free "
                        "one and prints it)."),
         QStringLiteral("port")},
        {QStringLiteral("data"), QStringLiteral("Data folder (database, keys, mail, files)."),
         QStringLiteral("dir")},
        {QStringLiteral("seed"),
         QStringLiteral("Demo data on first start: demo or none (default)."),
         QStringLiteral("demo|none")},
        {QStringLiteral("print-anon-key"), QStringLiteral("Print the data folder's public (anon) "
                                                          "key, creating the keys if needed, and "
                                                          "exit.")},
        {QStringLiteral("confirm-email"), QStringLiteral("Sign-ups must be confirmed through the "
                                                         "link written to DIR/mail.")},
        {QStringLiteral("public-url"),
         QStringLiteral("Base address used in mail links (default "
                        "http://host:port)."),
         QStringLiteral("url")},
        {QStringLiteral("allow-redirect"),
         QStringLiteral("Extra address prefix accepted as "
                        "redirect_to (repeatable). Loopback "
                        "addresses and the base address are "
                        "always accepted."),
         QStringLiteral("prefix")},
        {QStringLiteral("jwt-exp"),
         QStringLiteral("Access token lifetime in seconds (default "
                        "3600)."),
         QStringLiteral("seconds")},
        {QStringLiteral("write-limit"),
         QStringLiteral("REST function writes per member per minute "
                        "(default 120; 0 disables)."),
         QStringLiteral("n")},
        {QStringLiteral("auth-limit"),
         QStringLiteral("Sign-in, sign-up and recovery calls per "
                        "client address per minute (default 30; 0 "
                        "disables)."),
         QStringLiteral("n")},
        {QStringLiteral("max-body"),
         QStringLiteral("Largest JSON body accepted, in bytes "
                        "(default 262144)."),
         QStringLiteral("bytes")},
        {QStringLiteral("news-min-rep"),
         QStringLiteral("Reputation needed to publish news (default 0: every member; verified "
                        "members always may)."),
         QStringLiteral("n")},
        {QStringLiteral("news-post-limit"),
         QStringLiteral("News posts per member per hour (default 10; 0 disables)."),
         QStringLiteral("n")},
        {QStringLiteral("news-message-limit"),
         QStringLiteral("Thread messages per member per minute (default 30; 0 disables)."),
         QStringLiteral("n")},
        {QStringLiteral("realtime-idle-timeout"),
         QStringLiteral("Seconds of silence after which a realtime connection is closed "
                        "(default 60)."),
         QStringLiteral("seconds")},
        {QStringLiteral("realtime-queue-limit"),
         QStringLiteral("KiB of unsent realtime messages a connection may hold before it is "
                        "closed as too slow (default 1024)."),
         QStringLiteral("kib")},
        {QStringLiteral("latest-version"),
         QStringLiteral("Version offered by /api/version (default: none, no update)."),
         QStringLiteral("version")},
        {QStringLiteral("download-url"),
         QStringLiteral("Where the offered version is downloaded (default: this server's "
                        "/download page)."),
         QStringLiteral("url")},
        {QStringLiteral("release-notes"), QStringLiteral("Notes shown with the offered version."),
         QStringLiteral("text")},
        {QStringLiteral("force-update"),
         QStringLiteral("The offered version is a forced update.")},
        {QStringLiteral("link-preview-allow-loopback"),
         QStringLiteral("Tests only: link previews may fetch loopback addresses, over plain "
                        "http too.")},
        {QStringLiteral("link-preview-timeout"),
         QStringLiteral("Milliseconds a link preview may take in all (default 7000)."),
         QStringLiteral("ms")},
    });
    // A parse failure, such as an unknown option or a missing value, prints the error followed by
    // the full help and asks for exit code 2, the same code used for bad values below.
    if (!p.parse(arguments)) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(p.errorText()), qPrintable(p.helpText()));
        *exitCode = 2;
        return o;
    }
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(p.helpText()), stdout);
        *exitCode = 0;
        return o;
    }
    if (p.isSet(QStringLiteral("version"))) {
        std::printf("zanvelo-server %s\n", qPrintable(QCoreApplication::applicationVersion()));
        *exitCode = 0;
        return o;
    }
    QString error;
    // Problems are collected into one string, and a later check overwrites an earlier message, so
    // at most one problem is reported per run.
    if (!p.positionalArguments().isEmpty())
        error = QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
    if (p.isSet(QStringLiteral("host")))
        o.host = p.value(QStringLiteral("host"));
    int port = o.port;
    // The port is read only when no error is set yet. It goes through an int so the range check
    // runs before narrowing, and o.port keeps 54321 when the option is absent or rejected.
    if (error.isEmpty() && readInt(p, QStringLiteral("port"), 0, 65535, &port, &error))
        o.port = quint16(port);
    o.dataDir = p.isSet(QStringLiteral("data"))
                    ? p.value(QStringLiteral("data"))
                    : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Made absolute against the working directory at parse time, so a relative --data value and
    // the platform default both end up as full paths.
    o.dataDir = QDir(o.dataDir).absolutePath();
    if (p.isSet(QStringLiteral("seed"))) {
        o.seed = p.value(QStringLiteral("seed"));
        // Any other value is refused, including a different case such as Demo.
        if (o.seed != QLatin1String("demo") && o.seed != QLatin1String("none"))
            error = QStringLiteral("--seed expects demo or none");
    }
    o.printAnonKey = p.isSet(QStringLiteral("print-anon-key"));
    o.confirmEmail = p.isSet(QStringLiteral("confirm-email"));
    if (p.isSet(QStringLiteral("public-url"))) {
        o.publicUrl = p.value(QStringLiteral("public-url"));
        while (o.publicUrl.endsWith(QLatin1Char('/')))
            o.publicUrl.chop(1);
        const QUrl u(o.publicUrl);
        if (!u.isValid() ||
            (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")))
            error = QStringLiteral("--public-url expects an http(s) address");
    }
    // A repeatable option: every occurrence is kept in order, and none is checked here.
    o.redirectAllow = p.values(QStringLiteral("allow-redirect"));
    // The numeric options are read only while no error exists, and the && chain stops at the first
    // rejected value so its message is the one kept. Each range is inclusive. Limits accept 0,
    // while lifetimes, timeouts and the body size have a positive floor, such as 1024 bytes for
    // --max-body.
    if (error.isEmpty()) {
        readInt(p, QStringLiteral("jwt-exp"), 1, 7 * 24 * 3600, &o.jwtExpSecs, &error) &&
            readInt(p, QStringLiteral("write-limit"), 0, 100000, &o.writeLimit, &error) &&
            readInt(p, QStringLiteral("auth-limit"), 0, 100000, &o.authLimit, &error) &&
            readInt(p, QStringLiteral("max-body"), 1024, 64 * 1024 * 1024, &o.maxBodyBytes,
                    &error) &&
            readInt(p, QStringLiteral("news-min-rep"), 0, 1000000, &o.newsMinRep, &error) &&
            readInt(p, QStringLiteral("news-post-limit"), 0, 100000, &o.newsPostLimit, &error) &&
            readInt(p, QStringLiteral("news-message-limit"), 0, 100000, &o.newsMessageLimit,
                    &error) &&
            readInt(p, QStringLiteral("realtime-idle-timeout"), 1, 3600, &o.realtimeIdleSecs,
                    &error) &&
            readInt(p, QStringLiteral("realtime-queue-limit"), 16, 1024 * 1024,
                    &o.realtimeQueueKib, &error) &&
            readInt(p, QStringLiteral("link-preview-timeout"), 100, 60000, &o.previewTimeoutMs,
                    &error);
    }
    // value() of an unset option is an empty string, so these stay empty unless given; an empty
    // latestVersion means no update is offered.
    o.latestVersion = p.value(QStringLiteral("latest-version")).trimmed();
    o.releaseNotes = p.value(QStringLiteral("release-notes")).trimmed();
    o.forceUpdate = p.isSet(QStringLiteral("force-update"));
    o.previewAllowLoopback = p.isSet(QStringLiteral("link-preview-allow-loopback"));
    if (p.isSet(QStringLiteral("download-url"))) {
        o.downloadUrl = p.value(QStringLiteral("download-url")).trimmed();
        // StrictMode and a required host make this check stricter than the --public-url one, so a
        // value such as http:/path or a relative address is refused.
        const QUrl u(o.downloadUrl, QUrl::StrictMode);
        if (!u.isValid() || u.host().isEmpty() ||
            (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")))
            error = QStringLiteral("--download-url expects an http(s) address");
    }
    // Only a non-empty version is validated, and it goes through the same function used for
    // comparing versions, so an accepted version is always one that versionKey can order.
    if (!o.latestVersion.isEmpty() && !versionKey(o.latestVersion))
        error = QStringLiteral("--latest-version expects a version such as 1.2.0 or 1.2.0+7");
    // Reached with errors too, so the returned struct may be only partly filled; the caller must
    // check exitCode before using it.
    if (!error.isEmpty()) {
        std::fprintf(stderr, "zanvelo-server: %s (see --help)\n", qPrintable(error));
        *exitCode = 2;
    }
    return o;
}

QString ServerOptions::baseUrl(quint16 actualPort) const
{
    // An explicit public address wins; parse has already stripped its trailing slashes.
    if (!publicUrl.isEmpty())
        return publicUrl;
    QString h = host;
    if (h == QLatin1String("0.0.0.0") || h == QLatin1String("::"))
        h = QStringLiteral("127.0.0.1");
    else if (h.contains(QLatin1Char(':')))
        h = QLatin1Char('[') + h + QLatin1Char(']');
    return QStringLiteral("http://%1:%2").arg(h).arg(actualPort);
}

std::optional<QList<qint64>> ServerOptions::versionKey(const QString &version)
{
    // "1.2.3+4": the dotted numbers, then the build number (0 when absent), so that
    // "1.0.0+1" sorts after "1.0.0" and before "1.0.1".
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,9}(?:\\.\\d{1,9}){0,3})(?:\\+(\\d{1,9}))?$"));
    // Input is trimmed first. Each number has at most nine digits, so it always fits in a qint64.
    const QRegularExpressionMatch m = re.match(version.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QList<qint64> key;
    for (const QString &part : m.captured(1).split(QLatin1Char('.')))
        key.append(part.toLongLong());
    // Padding to four dotted numbers keeps the build number in the fifth place: "1.2" gives [1, 2,
    // 0, 0, 0] and "1.2.0+7" gives [1, 2, 0, 0, 7], so lists compare element by element.
    while (key.size() < 4)
        key.append(0);
    // An absent build group captures an empty string, which converts to 0.
    key.append(m.captured(2).toLongLong());
    return key;
}
