// The cache's synchronous read and the outbox's queue path.
//   getJson of a warm 50 KB entry: target under 1 ms.
//   queuing a write (send to an unreachable backend, record committed to disk): target 10 ms.

#include "data/api_client.h"
#include "data/env.h"
#include "data/net.h"
#include "data/prefs.h"
#include "data/store.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
// A list of questions about 50 KB long once encoded, like a feed page with long bodies.
QJsonArray feed50k()
{
    QJsonArray list;
    for (int i = 0; QJsonDocument(list).toJson(QJsonDocument::Compact).size() < 50 * 1024; ++i) {
        list.append(QJsonObject{
            {"id", QStringLiteral("q%1").arg(i)},
            {"title",
             QStringLiteral("Comment déployer une API Laravel sur un VPS à Dakar ? %1").arg(i)},
            {"body", QString(600, QLatin1Char('x'))},
            {"tags", QJsonArray{"php", "laravel", "devops"}},
            {"country", "SN"},
            {"created_at", "2025-01-31T10:00:00.123Z"},
            {"profiles", QJsonObject{{"username", "awa"}, {"avatar_url", QJsonValue()}}}});
    }
    return list;
}

void BM_GetJsonWarm50KB(benchmark::State &state)
{
    QTemporaryDir dir;
    Prefs::open(dir.filePath(QStringLiteral("prefs.sqlite")));
    const QJsonArray feed = feed50k();
    zvtest::wait(Store::setJson(QStringLiteral("questions:::new:20"), feed));
    for (auto _ : state) {
        QJsonValue v = Store::getJson(QStringLiteral("questions:::new:20"));
        benchmark::DoNotOptimize(v);
    }
    state.counters["bytes"] = double(QJsonDocument(feed).toJson(QJsonDocument::Compact).size());
    Prefs::close();
}
BENCHMARK(BM_GetJsonWarm50KB)->Unit(benchmark::kMicrosecond);

// The first read of an entry after it was written: the text is parsed. Reads rotate over more
// entries than the parsed-entry memo holds, so every read parses.
void BM_GetJsonFirstRead50KB(benchmark::State &state)
{
    QTemporaryDir dir;
    Prefs::open(dir.filePath(QStringLiteral("prefs.sqlite")));
    const QJsonArray feed = feed50k();
    constexpr int kKeys = 40;
    for (int i = 0; i < kKeys; ++i)
        zvtest::wait(Store::setJson(QStringLiteral("feed:%1").arg(i), feed));
    int i = 0;
    for (auto _ : state) {
        QJsonValue v = Store::getJson(QStringLiteral("feed:%1").arg(i++ % kKeys));
        benchmark::DoNotOptimize(v);
    }
    Prefs::close();
}
BENCHMARK(BM_GetJsonFirstRead50KB)->Unit(benchmark::kMicrosecond);

// A whole send() whose attempt is refused at once (nothing listens on the port), so the time
// is the queue path: record built, outbox rewritten and committed to disk.
void BM_SendQueued(benchmark::State &state)
{
    QTemporaryDir dir;
    Prefs::open(dir.filePath(QStringLiteral("prefs.sqlite")));
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Env::url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    Net::setMemberSource([] { return QStringLiteral("member-a"); });
    const QJsonObject body{{"question_id", "q1"}, {"body", QString(400, QLatin1Char('y'))}};
    for (auto _ : state) {
        if (Net::pending.get() >= Net::kMaxQueuedPerMember - 1) {
            state.PauseTiming();
            Prefs::remove(Net::kOutboxKey);
            Net::pending.set(0);
            state.ResumeTiming();
        }
        const SendResult r =
            zvtest::wait(Net::send(QStringLiteral("POST"), QStringLiteral("answers"), body));
        if (r.sent)
            state.SkipWithError("the write was not queued");
    }
    Prefs::close();
}
BENCHMARK(BM_SendQueued)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
