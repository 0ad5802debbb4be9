// Scrolling through a column of 200 cards (avatar, title, text, tag chips, country chip,
// painted shadows), offscreen at 1280 × 800 in the light theme (the one with shadows).
// Reports the time of each frame: a scroll step plus the events and repaint it causes, and the
// painting of the whole visible viewport from scratch (the worst case of a frame).
//
//   bench_kit [frames]

#include "core/fonts.h"
#include "core/theme.h"
#include "ui/kit/kit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonValue>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {
QWidget *card(int i)
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new Avatar(QStringLiteral("member_%1").arg(i), QString(), 28));
    head->addWidget(new Txt(QStringLiteral("@member_%1").arg(i), sans(13, {.w = 600}), &QorColors::ink));
    head->addWidget(new VerifiedMark(QJsonValue(QStringLiteral("2999-01-01T00:00:00Z")), 14));
    head->addStretch();
    v->addLayout(head);
    v->addWidget(new Txt(QStringLiteral("Question %1 : webhook Wave appelé deux fois, comment dédoublonner ?").arg(i),
                         display(QColor(), 17, {.height = 1.3, .w = 600}), &QorColors::ink));
    v->addWidget(new Txt(QStringLiteral("Mon endpoint reçoit parfois la même notification deux fois et crédite le "
                                        "compte en double. Quelle est la bonne façon de rendre ça idempotent ?"),
                         sans(14, {.height = 1.5}), &QorColors::muted));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 6, 6);
    for (const QString &tag : {QStringLiteral("flutter"), QStringLiteral("mobile-money"), QStringLiteral("php")})
        flow->addWidget(new TagChip(tag, [](const QString &) {}));
    flow->addWidget(new CountryChip(i % 2 ? QStringLiteral("SN") : QStringLiteral("GH"), true));
    v->addWidget(chips);
    auto *c = new QorCard(body);
    c->setOnTap([] {});
    c->setSemanticLabel(QStringLiteral("Question %1").arg(i));
    return c;
}

struct Stats
{
    double mean, p50, p95, max;
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    return {sum / ms.size(), at(0.5), at(0.95), ms.back()};
}

void report(const char *what, const Stats &s)
{
    std::printf("%-34s mean %6.2f ms  p50 %6.2f  p95 %6.2f  max %6.2f\n", what, s.mean, s.p50, s.p95, s.max);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? qMax(10, QByteArray(argv[1]).toInt()) : 240;
    Fonts::registerAll();
    setCurrentTheme(Brightness::light);
    app.setPalette(currentTheme().palette);
    app.setFont(currentTheme().font);
    Motion::setEnabled(false);

    QElapsedTimer clock;
    clock.start();
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(12);
    for (int i = 0; i < 200; ++i)
        v->addWidget(card(i));
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.setFrameShape(QFrame::NoFrame);
    scroll.setWidget(column);
    scroll.resize(1280, 800);
    scroll.show();
    // Offscreen windows paint once they are exposed.
    while (!scroll.windowHandle() || !scroll.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    const double buildMs = clock.nsecsElapsed() / 1e6;

    QScrollBar *bar = scroll.verticalScrollBar();
    const int range = bar->maximum();
    const int step = qMax(1, range / frames);
    QImage frame(scroll.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // One pass through the list: each frame is a scroll step plus the events and repaint it
    // causes. Wall time and processor time are both kept: on a shared, busy machine the wall
    // time also counts the waits for a processor.
    struct Sample
    {
        std::vector<double> wall, cpu;
    };
    const auto time = [&](Sample *s, const auto &frameWork) {
        clock.restart();
        const std::clock_t c0 = std::clock();
        frameWork();
        s->cpu.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
        s->wall.push_back(clock.nsecsElapsed() / 1e6);
    };
    const auto pass = [&](Sample *scrollMs, Sample *fullMs) {
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int f = 0; f < frames; ++f) {
            time(scrollMs, [&] {
                bar->setValue(qMin(range, (f + 1) * step));
                QCoreApplication::processEvents();
            });
            // Everything visible painted from scratch into a frame-sized image: the cost of a
            // whole frame whatever the platform's repaint throttling does.
            if (fullMs)
                time(fullMs, [&] { scroll.viewport()->render(&frame); });
        }
    };
    Sample cold, warm, full;
    pass(&cold, nullptr); // first time each card is shown: text layout, icon and flag caches
    pass(&warm, &full);
    std::printf("200 cards, 1280 x 800, %d frames over %d px (step %d px)\n", frames, range, step);
    std::printf("%-34s %.1f ms\n", "build + first layout and paint", buildMs);
    std::printf("wall time:\n");
    report("  scroll step, first pass", stats(cold.wall));
    report("  scroll step, second pass", stats(warm.wall));
    report("  full frame (whole viewport)", stats(full.wall));
    std::printf("processor time:\n");
    report("  scroll step, first pass", stats(cold.cpu));
    report("  scroll step, second pass", stats(warm.cpu));
    report("  full frame (whole viewport)", stats(full.cpu));
    return 0;
}
