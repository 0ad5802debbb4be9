/*
 * Owns the server's parts and their lifetimes: start brings them up in dependency order (password
 * library, keys, database with migrations and the optional demo seed, change bus, key resolver,
 * HTTP listener, then the auth and API services), and the destructor releases them in reverse.
 * Every request enters through dispatch, which asks route to pick a service by path prefix, turns
 * any exception into a 500 answer, sends it, and only then flushes pending change notifications.
 */
#include "server_app.h"

#include "api/api_service.h"
#include "auth/auth_service.h"
#include "core/auth_context.h"
#include "core/change_bus.h"
#include "core/database.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/passwords.h"
#include "core/schema.h"
#include "http/http_adapter.h"
#include "seed/demo_seed.h"

#include <QDir>
#include <QJsonObject>

ServerApp::ServerApp(ServerOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{}

ServerApp::~ServerApp()
{
    // The listener goes first so no request reaches a half-destroyed service.
    m_http.reset();
    // The services go before the resolver and the change bus, and the database last, since the
    // others were built holding references to it.
    m_api.reset();
    m_auth.reset();
    m_resolver.reset();
    m_changes.reset();
    m_db.reset();
}

quint16 ServerApp::port() const
{
    // Before start has created the listener, the port reads as 0.
    return m_http ? m_http->port() : 0;
}

bool ServerApp::start(QString *error)
{
    if (!Passwords::init()) {
        *error = QStringLiteral("libsodium cannot start");
        return false;
    }
    const ServerKeys keys = ServerKeys::loadOrCreate(m_options.dataDir, error);
    // An empty secret means the keys could not be loaded or created; start stops here before
    // touching the database.
    if (keys.secret.isEmpty())
        return false;
    const QDir dir(m_options.dataDir);
    m_db = std::make_unique<Database>(dir.filePath(QStringLiteral("zanvelo.db")));
    // Opening, migration, space setup and the optional seed run in this order inside one try, so
    // any failure becomes a "database <path>: <reason>" error and start returns false.
    try {
        m_db->open();
        Schema::migrate(*m_db);
        ApiService::ensureSpaces(*m_db);
        if (m_options.seed == QLatin1String("demo"))
            DemoSeed::run(*m_db);
        m_db->exec(QStringLiteral("DELETE FROM change_log")); // nobody listened before now
    } catch (const std::exception &e) {
        *error = QStringLiteral("database %1: %2").arg(m_db->path(), QString::fromUtf8(e.what()));
        return false;
    }
    // The change bus is built only after change_log has been emptied, so it starts with no
    // backlog.
    m_changes = std::make_unique<ChangeBus>(*m_db);
    m_resolver = std::make_unique<AuthResolver>(*m_db, keys.secret);
    // Every request the listener reads is forwarded to dispatch; the hard body limit set next is
    // at least 8 MiB, so a maxBodyBytes of 256 KiB still leaves it at 8 MiB.
    m_http = std::make_unique<HttpAdapter>([this](const HttpRequest &request, Responder responder) {
        dispatch(request, std::move(responder));
    });
    // The hard limit only guards memory; each surface applies its own, smaller limit.
    m_http->setHardBodyLimit(std::max<qint64>(8 * 1024 * 1024, m_options.maxBodyBytes));
    if (!m_http->listen(QHostAddress(m_options.host), m_options.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.host)
                     .arg(m_options.port)
                     .arg(m_http->errorString());
        return false;
    }
    // Built from the port the listener actually bound rather than the requested one, so the
    // advertised addresses match.
    m_baseUrl = m_options.baseUrl(m_http->port());

    // The auth service is configured only after the bind, since it needs the base URL; its mail
    // folder sits inside the data directory.
    AuthService::Config auth;
    auth.confirmEmail = m_options.confirmEmail;
    auth.jwtExpSecs = m_options.jwtExpSecs;
    auth.baseUrl = m_baseUrl;
    auth.redirectAllow = m_options.redirectAllow;
    auth.mailDir = dir.filePath(QStringLiteral("mail"));
    auth.authLimit = m_options.authLimit;
    m_auth = std::make_unique<AuthService>(*m_db, *m_resolver, auth);
    m_api = std::make_unique<ApiService>(
        *m_db, *m_resolver, ApiService::Config{m_options.maxBodyBytes, m_options.writeLimit});

    Log::line(QStringLiteral("zanvelo-server listening on http://%1:%2 (data: %3)")
                  .arg(QHostAddress(m_options.host).protocol() == QAbstractSocket::IPv6Protocol
                           ? QLatin1Char('[') + m_options.host + QLatin1Char(']')
                           : m_options.host)
                  .arg(m_http->port())
                  .arg(QDir::toNativeSeparators(m_options.dataDir)));
    return true;
}

void ServerApp::dispatch(const HttpRequest &request, Responder responder)
{
    HttpResponse response;
    try {
        // Any exception escaping a service is logged with method and path and answered as a 500
        // with a generic body, so the client never sees the exception text.
        response = route(request);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("server: failure on %1 %2: %3")
                       .arg(QString::fromLatin1(request.method), request.path,
                            QString::fromUtf8(e.what())));
        response = HttpResponse::json(
            500, errorBody(QStringLiteral("Erreur interne du serveur"), QStringLiteral("interne")));
    }
    responder.send(response);
    // Changes committed by this request go out after its answer.
    try {
        // A failing flush is only logged; the answer has already been sent.
        m_changes->flush();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("server: change feed: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool ServerApp::apiKeyRefused(const HttpRequest &request, HttpResponse *refusal) const
{
    // Absent and invalid keys get distinct 401 bodies; a true result means refusal holds the
    // answer to return.
    const QByteArray key = AuthResolver::apiKeyOf(request);
    if (key.isEmpty()) {
        *refusal = HttpResponse::json(
            401,
            QJsonObject{{QStringLiteral("message"), QStringLiteral("No API key found in request")},
                        {QStringLiteral("hint"), QStringLiteral("No `apikey` request header "
                                                                "or url param was found.")}});
        return true;
    }
    if (!m_resolver->isValidApiKey(key)) {
        *refusal = HttpResponse::json(
            401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")},
                             {QStringLiteral("hint"), QStringLiteral("Double check your `anon` "
                                                                     "API key.")}});
        return true;
    }
    return false;
}

HttpResponse ServerApp::route(const HttpRequest &request)
{
    const QStringList &s = request.segments;
    // True when the path begins with every segment of prefix, in order: ["auth", "v1", "token"] is
    // under {"auth", "v1"}, while ["auth"] is not.
    const auto under = [&s](std::initializer_list<const char *> prefix) {
        if (s.size() < qsizetype(prefix.size()))
            return false;
        qsizetype i = 0;
        for (const char *p : prefix) {
            if (s[i++] != QLatin1String(p))
                return false;
        }
        return true;
    };
    HttpResponse refusal;
    if (under({"auth", "v1"})) {
        // rest drops the two prefix segments, so the auth service sees paths relative to /auth/v1.
        const QStringList rest = s.mid(2);
        const QString first = rest.value(0);
        // Health answers probes; verify is a link opened from a mail, without any key.
        if (first != QLatin1String("health") && first != QLatin1String("verify") &&
            apiKeyRefused(request, &refusal))
            return refusal;
        return m_auth->handle(request, rest);
    }
    if (under({"functions", "v1", "api"})) {
        if (apiKeyRefused(request, &refusal))
            return refusal;
        // The API service gets the segments after functions/v1/api, and every call there needs a
        // valid key.
        return m_api->handle(request, s.mid(3));
    }
    // Only a GET with no segments gets the descriptor of service addresses; any other unmatched
    // path is a 404.
    if (s.isEmpty() && request.method == "GET") {
        return HttpResponse::json(
            200,
            QJsonObject{{QStringLiteral("name"), QStringLiteral("zanvelo-server")},
                        {QStringLiteral("auth"), m_baseUrl + QStringLiteral("/auth/v1")},
                        {QStringLiteral("api"), m_baseUrl + QStringLiteral("/functions/v1/api")}});
    }
    return HttpResponse::json(
        404, errorBody(QStringLiteral("Adresse inconnue"), QStringLiteral("introuvable")));
}
