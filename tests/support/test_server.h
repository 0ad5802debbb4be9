#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace zvtest {

// Runs the real local backend (zanvelo-server) for a test: a fresh temporary data folder, a
// free loopback port, started and ready (its /auth/v1/health answers) before start() returns,
// stopped with SIGTERM by stop() or the destructor. Any test of the repository may use it to
// talk to a real server:
//
//     zvtest::TestServer server;
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//     Env::url = server.url();
//     Env::anonKey = server.anonKey();
//
// The data folder lives as long as the object, so restart() brings the same server back (same
// folder, port and arguments) with everything it stored.
class TestServer
{
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // Starts the server with `extraArgs` added to --data, --port and --seed none (a later
    // --seed demo wins). Waits up to `timeoutMs` for it to be ready. False, with errorString()
    // and log() telling why, when it did not come up.
    bool start(const QStringList &extraArgs = {}, int timeoutMs = 30000);
    // Stops the server (SIGTERM, then a kill after 5 s). Returns its exit code, -1 when it had
    // to be killed or was not running.
    int stop();
    // Stops and starts again on the same folder, port and arguments.
    bool restart(int timeoutMs = 30000);
    bool isRunning() const;

    QString url() const;     // "http://127.0.0.1:<port>", no trailing slash
    QString anonKey() const; // the folder's public key
    QString dataDir() const; // the temporary data folder
    quint16 port() const { return m_port; }
    QString log() const; // everything the server printed so far (stdout and stderr)
    QString errorString() const { return m_error; }

    // The server executable: $ZV_SERVER_EXE when set, else the one this build made.
    static QString executable();

private:
    bool launch(const QStringList &args, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    std::shared_ptr<QByteArray> m_output;
    QStringList m_extraArgs;
    quint16 m_port = 0;
    QString m_anonKey;
    QString m_error;
};

} // namespace zvtest
