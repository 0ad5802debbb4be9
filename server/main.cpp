// zanvelo-server: the local backend. Parses the command line, prints the anon key when asked,
// or runs the server until SIGINT/SIGTERM (Ctrl+C on Windows).

#include "core/keys.h"
#include "core/log.h"
#include "server_app.h"
#include "server_options.h"

#include <QCoreApplication>

#include <cstdio>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

#if defined(Q_OS_UNIX)
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop through the pipe.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

void installShutdownSignals(QCoreApplication &app)
{
    // If the socket pair cannot be created, no handlers are installed, and SIGINT and SIGTERM keep
    // their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // g_signalPipe[0] is the end the event loop watches; g_signalPipe[1] is the end onSignal
    // writes to.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        // Turned off on the first wake-up, so a second Ctrl+C during shutdown runs this slot no
        // more.
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        Log::line(QStringLiteral("zanvelo-server: stopping"));
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#elif defined(Q_OS_WIN)
BOOL WINAPI onConsoleEvent(DWORD)
{
    // Windows runs the console handler on a thread of its own, so quit is queued to the
    // application's thread instead of being called here; returning TRUE marks the event as
    // handled.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
    return TRUE;
}

void installShutdownSignals(QCoreApplication &)
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
#else
void installShutdownSignals(QCoreApplication &) {}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zanvelo-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    int exitCode = -1;
    // parse sets exitCode to 0 or more when the process should end at once with that code, before
    // anything else runs.
    const ServerOptions options = ServerOptions::parse(QCoreApplication::arguments(), &exitCode);
    if (exitCode >= 0)
        return exitCode;

    // The key is printed before any signal handler is installed, and the process ends without
    // starting the server.
    if (options.printAnonKey) {
        QString error;
        const ServerKeys keys = ServerKeys::loadOrCreate(options.dataDir, &error);
        if (keys.anonKey.isEmpty()) {
            std::fprintf(stderr, "zanvelo-server: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n", keys.anonKey.constData());
        return 0;
    }

    installShutdownSignals(app);
    int code = 0;
    {
        ServerApp server(options);
        QString error;
        if (!server.start(&error)) {
            std::fprintf(stderr, "zanvelo-server: %s\n", qPrintable(error));
            return 1;
        }
        // Returns when quit runs, from a signal or a console event.
        code = app.exec();
    }
    Log::line(QStringLiteral("zanvelo-server: stopped"));
    return code;
}
