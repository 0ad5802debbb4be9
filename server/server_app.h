#pragma once

#include "server_options.h"

#include <QObject>
#include <QString>

#include <memory>

class ApiService;
class AuthResolver;
class AuthService;
class ChangeBus;
class Database;
class HttpAdapter;
struct HttpRequest;
struct HttpResponse;
class Responder;

// The whole local backend in one object: the data folder's keys and database, the services,
// and the HTTP adapter that routes to them by path prefix. Later surfaces (table queries,
// realtime, storage, the web site pages) plug in here beside auth and the REST function.
class ServerApp : public QObject
{
    Q_OBJECT
public:
    explicit ServerApp(ServerOptions options, QObject *parent = nullptr);
    ~ServerApp() override;

    // Opens the data folder, brings the schema up to date, loads demo data when asked, and
    // starts listening. False with `error` set when anything fails.
    bool start(QString *error);

    quint16 port() const;
    QString baseUrl() const { return m_baseUrl; }
    const ServerOptions &options() const { return m_options; }
    Database &database() { return *m_db; }
    ChangeBus &changes() { return *m_changes; }
    HttpAdapter &http() { return *m_http; }
    const AuthResolver &resolver() const { return *m_resolver; }

private:
    void dispatch(const HttpRequest &request, Responder responder);
    HttpResponse route(const HttpRequest &request);
    // The API gateway's check: every service call carries this server's anon key.
    bool apiKeyRefused(const HttpRequest &request, HttpResponse *refusal) const;

    ServerOptions m_options;
    QString m_baseUrl;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<ChangeBus> m_changes;
    std::unique_ptr<AuthResolver> m_resolver;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<ApiService> m_api;
    std::unique_ptr<HttpAdapter> m_http;
};
