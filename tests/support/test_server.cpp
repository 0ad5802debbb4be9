/*
 * Runs the backend executable as a child process for tests. start() creates the temporary data
 * folder once, asks the executable for the anonymous key, and then calls launch(). launch() starts
 * the process with a port (0 on the first run) and waits until the log names a listening port and
 * the health endpoint answers 200. Merged stdout and stderr go into a shared buffer that outlives
 * each QProcess, so log() still shows what a failed or stopped run printed. restart() reuses the
 * folder, the arguments and the port found on the first launch. start(), restart() and the
 * destructor all go through stop().
 */
#include "support/test_server.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace zvtest {

namespace {

// One GET of the health probe; true on a 200.
bool healthy(const QString &url, int timeoutMs)
{
    // Each probe uses its own manager and a nested event loop, so it can be called from blocking
    // code that has no running loop.
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(url + QStringLiteral("/auth/v1/health")));
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer fires 100 ms after the transfer time-out, so the loop ends even if finished is
    // never emitted.
    QTimer::singleShot(timeoutMs + 100, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop may have ended on the timer, so the status code counts only when the reply has
    // actually finished.
    const bool ok = reply->isFinished() &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->abort();
    reply->deleteLater();
    return ok;
}

} // namespace

TestServer::TestServer() = default;

TestServer::~TestServer()
{
    stop();
}

QString TestServer::executable()
{
    // A non-empty environment variable overrides the path built in at compile time.
    const QString fromEnv = qEnvironmentVariable("ZV_SERVER_EXE");
    if (!fromEnv.isEmpty())
        return fromEnv;
#ifdef ZV_SERVER_EXE
    return QStringLiteral(ZV_SERVER_EXE);
#else
    return QStringLiteral("zanvelo-server");
#endif
}

bool TestServer::start(const QStringList &extraArgs, int timeoutMs)
{
    // Any earlier run is stopped first, so a second start() never leaves two processes on the same
    // folder.
    stop();
    m_error.clear();
    // The folder is created only once per object, so a second start() or a restart() sees the data
    // stored before.
    if (!m_dir) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            m_error =
                QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
            m_dir.reset();
            return false;
        }
    }
    QProcess keyTool;
    keyTool.start(executable(),
                  {QStringLiteral("--data"), dataDir(), QStringLiteral("--print-anon-key")});
    // Both a time-out and a non-zero exit count as failure; the tool's stderr goes into the
    // message.
    if (!keyTool.waitForFinished(timeoutMs) || keyTool.exitCode() != 0) {
        m_error = QStringLiteral("%1 --print-anon-key failed: %2 %3")
                      .arg(executable(), keyTool.errorString(),
                           QString::fromUtf8(keyTool.readAllStandardError()));
        return false;
    }
    m_anonKey = QString::fromUtf8(keyTool.readAllStandardOutput()).trimmed();
    m_extraArgs = extraArgs;
    // Resetting the port makes launch() ask for a fresh one; restart() skips this and keeps the
    // port that was found.
    m_port = 0;
    // Each start() gets a new log buffer, while restart() appends to the same one.
    m_output = std::make_shared<QByteArray>();
    return launch(extraArgs, timeoutMs);
}

bool TestServer::restart(int timeoutMs)
{
    if (!m_dir) {
        m_error = QStringLiteral("restart() before start()");
        return false;
    }
    stop();
    return launch(m_extraArgs, timeoutMs);
}

bool TestServer::launch(const QStringList &extraArgs, int timeoutMs)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Read as it comes: a server whose log pipe fills up would stall mid-test.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                     [process = m_process.get(), output = m_output] {
                         output->append(process->readAllStandardOutput());
                     });
    // m_port is 0 on a first launch and the earlier port on a restart.
    QStringList args{QStringLiteral("--data"), dataDir(),
                     QStringLiteral("--port"), QString::number(m_port),
                     QStringLiteral("--seed"), QStringLiteral("none")};
    args += extraArgs;
    m_process->start(executable(), args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executable(), m_process->errorString());
        m_process.reset();
        return false;
    }
    // The server prints the address it listens on once it is ready (port 0 picks one).
    const qsizetype logStart = m_output->size(); // a restart's earlier lines do not count
    static const QRegularExpression listening(
        QStringLiteral("listening on http://[^:\\s]+:(\\d+)"));
    const QDeadlineTimer deadline(timeoutMs);
    // On a restart m_port is already set, so this loop is skipped and only the health probe is
    // awaited.
    while (m_port == 0) {
        const auto match = listening.match(QString::fromUtf8(m_output->mid(logStart)));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            break;
        }
        // Giving up when the process has exited avoids waiting out the whole time-out for a server
        // that crashed on start.
        if (m_process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("the server did not come up: %1").arg(log());
            stop();
            return false;
        }
        // Waiting for output drives readyReadStandardOutput, so the lambda appends to the buffer
        // that the next match reads.
        m_process->waitForReadyRead(100);
    }
    // Each probe may take up to 2 s, and all probes share the deadline used for the port search.
    while (!healthy(url(), 2000)) {
        if (m_process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("the server does not answer its health probe: %1").arg(log());
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

int TestServer::stop()
{
    if (!m_process)
        return -1;
    int code = -1;
    if (m_process->state() != QProcess::NotRunning) {
        // On Unix QProcess::terminate() sends SIGTERM, which lets the server shut down normally.
        m_process->terminate();
        // When the process does not end within 5 s it is killed, and code stays -1 whatever it
        // exits with.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        } else if (m_process->exitStatus() == QProcess::NormalExit) {
            code = m_process->exitCode();
        }
    } else if (m_process->exitStatus() == QProcess::NormalExit) {
        code = m_process->exitCode();
    }
    // The last output is read before the QProcess is destroyed, so log() still has it after
    // stop().
    m_output->append(m_process->readAllStandardOutput());
    m_process.reset();
    return code;
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString TestServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString TestServer::anonKey() const
{
    return m_anonKey;
}

QString TestServer::dataDir() const
{
    return m_dir ? m_dir->path() : QString();
}

QString TestServer::log() const
{
    if (!m_output)
        return QString();
    // log() is const but drains pending output into the buffer, which it can change through the
    // shared pointer.
    if (m_process)
        m_output->append(m_process->readAllStandardOutput());
    return QString::fromUtf8(*m_output);
}

} // namespace zvtest
