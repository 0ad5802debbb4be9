// Child of the outbox kill test: queues writes and replays them in an endless loop against
// its own loopback server, until the test kills it. It prints, each line flushed at once:
//   "Q <id>" after send() reported the write with that idempotency key queued;
//   "S <id>" when the server received a replay of it (before answering).
// A record may leave the outbox only after its "S" line; every "Q" without one must survive.
//
// Usage: zv_outbox_child <prefs database path>

#include "data/api_client.h"
#include "data/env.h"
#include "data/net.h"
#include "data/prefs.h"
#include "support/scripted_server.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {
bool s_replaying = false;
QByteArray s_lastKey;

void say(const char *tag, const QByteArray &id)
{
    const QByteArray line = QByteArray(tag) + ' ' + id + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QCoro::Task<> loop()
{
    int n = 0;
    for (;;) {
        s_replaying = false;
        const int writes = 1 + int(QRandomGenerator::global()->bounded(4));
        for (int i = 0; i < writes && Net::pending.get() < Net::kMaxQueuedPerMember; ++i) {
            try {
                // Built outside the co_await: g++ 12 cannot take string literals in a
                // braced initialiser inside one.
                QJsonObject body;
                body.insert(QStringLiteral("question_id"), QStringLiteral("q1"));
                body.insert(QStringLiteral("body"), QStringLiteral("réponse %1").arg(++n));
                const SendResult r =
                    co_await Net::send(QStringLiteral("POST"), QStringLiteral("answers"), body);
                if (!r.sent)
                    say("Q", s_lastKey);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "send failed: %s\n", e.what());
            }
        }
        s_replaying = true;
        try {
            co_await Net::flush();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "flush failed: %s\n", e.what());
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (!Prefs::open(QString::fromLocal8Bit(argv[1])))
        return 3;

    ScriptedServer server;
    server.handler([](const ScriptedServer::Request &req) {
        const QByteArray key = req.header("idempotency-key");
        if (!s_replaying) {
            s_lastKey = key;
            return ScriptedServer::Reply{503, R"({"error":"unavailable"})"};
        }
        say("S", key);
        return ScriptedServer::Reply{201, R"({"id":"a1"})"};
    });
    Env::url = server.url();
    Env::anonKey = QStringLiteral("anon");
    ApiClient::setTimeoutMs(5000);
    Net::setMemberSource([] { return QStringLiteral("member-k"); });
    Net::setConnectivityProbe([] { return QStringList{QStringLiteral("ethernet")}; });
    Net::onAuthChanged(); // the member is signed in: count their queue

    // Never outlive a test that died without killing us.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    auto running = loop();
    return app.exec();
}
