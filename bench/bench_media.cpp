// Time to turn a 4000×3000 camera JPEG into each kind's bounded JPEG (the work the background
// worker does; the UI thread only waits for it).

#include "data/media.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {
// Encodes the synthetic camera photo once, on the first call, and returns the same bytes to every
// later iteration and benchmark argument.
const QByteArray &photo()
{
    static const QByteArray bytes = [] {
        QImage img(4000, 3000, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(0x1F, 0x6E, 0x9C));
        g.setColorAt(1, QColor(0xEB, 0x9F, 0x2F));
        p.fillRect(img.rect(), g);
        // Four hundred 100×100 squares, each with its own hue, are laid over the gradient. The
        // steps of 397 and 211 spread them across the image, so i = 10 lands at (70, 2110).
        for (int i = 0; i < 400; ++i)
            p.fillRect((i * 397) % 3900, (i * 211) % 2900, 100, 100, QColor::fromHsv(i % 360, 200, 200));
        p.end();
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "jpeg", 92);
        return out;
    }();
    return bytes;
}

void prepare(benchmark::State &state)
{
    // Each Arg below is a MediaKind cast to int, and it is turned back into the kind here to pick
    // that kind's side, square and max rules.
    const MediaRules r = Media::rules(MediaKind(state.range(0)));
    qint64 size = 0;
    for (auto _ : state) {
        const QByteArray out = Media::_process(photo(), r.side, r.square, r.max);
        // Only the last iteration's output size is kept. It goes into the label after the loop.
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(QStringLiteral("%1, %2 bytes out").arg(QLatin1String(r.bucket)).arg(size).toStdString());
}
BENCHMARK(prepare)->Arg(int(MediaKind::avatar))->Arg(int(MediaKind::cover))->Arg(int(MediaKind::post))
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // The application object is created before the benchmark library parses its arguments, and it
    // lives for the whole run.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
