// Motion and decorative painting: reduced motion shows final states at once, the stagger rule,
// the shake trigger rule, the count-up's exact ending, and the motifs' exact geometry.

#include "core/l10n.h"
#include "core/utils_format.h"
#include "support/wait.h"
#include "ui/kit/layout.h"
#include "ui/motion.h"
#include "platform/reduced_motion.h"

#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Same helper as in the kit tests: flip data saver only when it differs, and wait for the toggle
// to finish.
void setEco(bool on)
{
    if (L10n::i().eco() != on)
        zvtest::wait(L10n::i().toggleEco());
}

// Unlike the kit tests' Window this one does not activate the window; exposure is all these tests
// wait for.
struct Window
{
    QWidget root;
    explicit Window(QWidget *content)
    {
        auto *layout = new QVBoxLayout(&root);
        layout->addWidget(content);
        layout->addStretch();
        root.resize(600, 400);
        root.show();
    }
};

// An empty fixed-height widget used as content to animate, 40 pixels high by default.
QWidget *block(int h = 40)
{
    auto *w = new QWidget;
    w->setFixedHeight(h);
    return w;
}
} // namespace

class TestMotion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test: motion on but sped up, no system reduced-motion setting, data saver
    // off, so each test picks its mode itself.
    void init()
    {
        Motion::setEnabled(true);
        Motion::setTimeScale(0.02); // 420 ms → ~8 ms, 1100 ms → 22 ms
        ReducedMotion::setProbe([] { return false; });
        setEco(false);
    }
    // Restores real time and drops the injected probe after each test.
    void cleanup()
    {
        Motion::setTimeScale(1);
        ReducedMotion::setProbe({});
    }

    void liteSources_data()
    {
        QTest::addColumn<bool>("eco");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("lite");
        QTest::newRow("neither") << false << false << false;
        QTest::newRow("data saver") << true << false << true;
        QTest::newRow("system setting") << false << true << true;
    }
    void liteSources()
    {
        QFETCH(bool, eco);
        QFETCH(bool, system);
        QFETCH(bool, lite);
        setEco(eco);
        ReducedMotion::setProbe([system] { return system; });
        QCOMPARE(Motion::lite(), lite);
        // reduced() matches lite() in every row, and disabling motion makes reduced() true even
        // when lite() is false.
        QCOMPARE(Motion::reduced(), lite);
        Motion::setEnabled(false);
        QVERIFY(Motion::reduced());
    }

    void revealInLiteIsInPlaceAtOnce()
    {
        setEco(true);
        auto *child = block();
        auto *reveal = new Reveal(child, 3);
        Window w(reveal);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // In data saver the stagger index 3 is ignored: the reveal is done as soon as it is shown,
        // fully opaque and at its final position.
        QVERIFY(reveal->isDone());
        QCOMPARE(reveal->shownChildOpacity(), 1.0);
        QCOMPARE(reveal->shownChildPos(), QPointF(child->pos()));
        QCOMPARE(child->pos(), QPoint(0, 0));
    }

    void revealRisesIntoPlace()
    {
        // At full time scale the 420 ms animation is still running right after exposure, so its
        // middle can be observed.
        Motion::setTimeScale(1); // long enough to see it on its way
        auto *child = block();
        auto *reveal = new Reveal(child, 0, 0, 16, 420);
        Window w(reveal);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QVERIFY(!reveal->isDone());
        // While it runs the content is faded and lower than its place.
        QVERIFY(reveal->shownChildOpacity() < 1.0);
        QVERIFY(reveal->shownChildPos().y() > 0);
        QTRY_VERIFY(reveal->isDone());
        QCOMPARE(child->pos(), QPoint(0, 0));
        QCOMPARE(reveal->shownChildOpacity(), 1.0);
    }

    void revealStagger_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("expected");
        QTest::newRow("first") << 0 << 0 << 0;
        // The start delay is 55 ms per index, capped at index 10: 3 × 55 = 165, and 42 also gives
        // 550. It is reported unscaled even though init set a 0.02 time scale.
        QTest::newRow("fourth") << 3 << 0 << 165;
        QTest::newRow("tenth") << 9 << 0 << 495;
        QTest::newRow("eleventh shares the cap") << 10 << 0 << 550;
        QTest::newRow("far down the list") << 42 << 0 << 550;
        // The extra delay is added after the stagger: 2 × 55 + 120 = 230.
        QTest::newRow("extra delay") << 2 << 120 << 230;
    }
    void revealStagger()
    {
        QFETCH(int, index);
        QFETCH(int, delay);
        QFETCH(int, expected);
        Reveal r(block(), index, delay);
        QCOMPARE(r.startDelay(), expected);
    }

    void revealOffscreenSkipsTheShow()
    {
        // An item nobody can see is put in place instead of animating unseen.
        auto *reveal = new Reveal(block(), 0);
        auto *column = new QWidget;
        auto *v = new QVBoxLayout(column);
        // The 2000-pixel spacer puts the reveal far below the 300-high scroll viewport, where it
        // cannot be seen.
        v->addSpacing(2000);
        v->addWidget(reveal);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(column);
        scroll->setFixedHeight(300);
        Window w(scroll);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QTRY_VERIFY(reveal->isDone());
    }

    void skeletonShimmersOnlyWithMotion()
    {
        auto *moving = new Skeleton(120, 16);
        Window w1(moving);
        QVERIFY(QTest::qWaitForWindowExposed(&w1.root));
        QVERIFY(moving->isShimmering());

        setEco(true);
        auto *still = new Skeleton(120, 16);
        Window w2(still);
        QVERIFY(QTest::qWaitForWindowExposed(&w2.root));
        QVERIFY(!still->isShimmering());
        // Without motion the phase stays exactly 0.0.
        QCOMPARE(still->phase(), 0.0);
        // Decided once: turning data saver off later does not start it.
        setEco(false);
        // Hiding and showing again re-runs show handling, and the shimmer must still not start
        // after data saver is turned off.
        still->hide();
        still->show();
        QVERIFY(!still->isShimmering());
    }

    void heroBackdropStillInLite()
    {
        setEco(true);
        auto *hero = new HeroBackdrop(block(200), 14);
        Window w(hero);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QVERIFY(!hero->isRunning());
        QCOMPARE(hero->phase(), 0.0);

        setEco(false);
        auto *moving = new HeroBackdrop(block(200));
        Window w2(moving);
        QVERIFY(QTest::qWaitForWindowExposed(&w2.root));
        QVERIFY(moving->isRunning());
        // The phase advances while the backdrop runs, so polling waits for the first tick.
        QTRY_VERIFY(moving->phase() > 0.0);
        moving->hide(); // paused while hidden
        QVERIFY(!moving->isRunning());
    }

    void shakeOnNewTriggerOnly()
    {
        auto *shake = new ShakeBox(block(), 0);
        Window w(shake);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // Setting the trigger to the value it was built with is not a new trigger and shakes
        // nothing.
        shake->setTrigger(0);
        QCOMPARE(shake->shakeCount(), 0);
        shake->setTrigger(1);
        QCOMPARE(shake->shakeCount(), 1);
        QVERIFY(shake->isShaking());
        shake->setTrigger(1); // a rebuild with the same trigger
        QCOMPARE(shake->shakeCount(), 1);
        QTRY_VERIFY(!shake->isShaking());
        // After the shake ends, the child is back exactly at the origin.
        QCOMPARE(shake->child()->pos(), QPoint(0, 0));
        shake->setTrigger(2);
        QCOMPARE(shake->shakeCount(), 2);
        QTRY_VERIFY(!shake->isShaking());

        setEco(true);
        shake->setTrigger(3);
        // In data saver a new trigger neither shakes nor counts.
        QCOMPARE(shake->shakeCount(), 2);
        QVERIFY(!shake->isShaking());
    }

    void shakeCurve_data()
    {
        QTest::addColumn<qreal>("t");
        QTest::addColumn<qreal>("shift");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("first peak") << 1.0 / 12 << 8.25;        // sin(π/2)·(11/12)·9
        // The sine reaches π at t = 1/6, so the shift crosses zero there; the rows fit sin(6πt)·(1
        // − t)·9.
        QTest::newRow("first crossing") << 1.0 / 6 << 0.0;
        QTest::newRow("second peak") << 0.25 << -6.75;          // sin(3π/2)·(3/4)·9
        QTest::newRow("end") << 1.0 << 0.0;
    }
    void shakeCurve()
    {
        QFETCH(qreal, t);
        QFETCH(qreal, shift);
        // A tolerance of 1e-9 lets floating-point sine results match the exact decimals.
        QVERIFY(qAbs(ShakeBox::shiftAt(t) - shift) < 1e-9);
    }

    void countUpEndsOnExactValue()
    {
        auto *count = new CountUp(0, sans(20), [](double v) { return fmtInt(v); });
        Window w(count);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // The initial value is shown formatted at once, before any animation.
        QCOMPARE(count->text(), fmtInt(0));
        count->setValue(1234);
        QVERIFY(count->isAnimating());
        QTRY_VERIFY(!count->isAnimating());
        QCOMPARE(count->text(), fmtInt(1234));
        // The end is exact: the shown text and number are the target, not an interpolated
        // neighbour.
        QCOMPARE(count->shownNumber(), 1234.0);
        // A later change starts from the number shown, and ends exactly again.
        count->setValue(1000.4);
        QTRY_VERIFY(!count->isAnimating());
        // A fractional target also ends on fmtInt of that exact value, starting from 1234.
        QCOMPARE(count->text(), fmtInt(1000.4));
    }

    void countUpInLiteShowsFinalText()
    {
        setEco(true);
        auto *count = new CountUp(98765, sans(20), [](double v) { return fmtInt(v); });
        Window w(count);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // In data saver the count-up never animates and shows the formatted final value right
        // away.
        QVERIFY(!count->isAnimating());
        QCOMPARE(count->text(), fmtInt(98765));
    }

    void bounceTextSwapsUnlessLite()
    {
        auto *score = new BounceText(QStringLiteral("3"), display(QColor(), 18));
        Window w(score);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        score->setText(QStringLiteral("4"));
        // Outside data saver a text change animates; the new text is in place when it ends.
        QVERIFY(score->isAnimating());
        QTRY_VERIFY(!score->isAnimating());
        QCOMPARE(score->text(), QStringLiteral("4"));
        setEco(true);
        score->setText(QStringLiteral("5"));
        // In data saver the swap happens without animation.
        QVERIFY(!score->isAnimating());
    }

    // A band 50 wide: the 48-pixel sequence, then 2 pixels of the next blue stripe.
    void kenteSequence()
    {
        // Three rows are painted so every column is checked at more than one y.
        QImage img(50, 3, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            // The painter lives in its own scope so painting finishes before the pixels are read.
            QPainter p(&img);
            Motif::paintKente(p, QRectF(0, 0, 50, 3));
        }
        struct Run
        {
            int from, to;
            QColor color;
        };
        // Run widths are 18 + 8 + 8 + 4 + 10 = 48, then the pattern repeats with blue from x = 48.
        const Run runs[] = {{0, 18, Motif::blue()},   {18, 26, Motif::green()},
                            {26, 34, Motif::gold()},  {34, 38, Motif::orange()},
                            {38, 48, Motif::teal()},  {48, 50, Motif::blue()}};
        for (const Run &run : runs) {
            for (int x = run.from; x < run.to; ++x) {
                for (int y = 0; y < 3; ++y)
                    QCOMPARE(img.pixelColor(x, y).rgb(), run.color.rgb());
            }
        }
    }

    void diamondGeometry()
    {
        // At 40 × 40 the inner gold diamond fills the centre; the corners stay empty.
        QImage img(40, 40, QImage::Format_ARGB32);
        // An ARGB image with a transparent fill lets unpainted pixels be told apart by alpha 0.
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            Motif::paintDiamond(p, QRectF(0, 0, 40, 40), Qt::black);
        }
        QCOMPARE(img.pixelColor(20, 20).rgb(), Motif::gold().rgb());
        QCOMPARE(img.pixelColor(1, 1).alpha(), 0);
        // (20, 2) sits inside the outer diamond's top point, and (20, 8) in the gap before the
        // inner gold one.
        QVERIFY(img.pixelColor(20, 2).alpha() > 0); // the outer diamond's top point
        QCOMPARE(img.pixelColor(20, 8).alpha(), 0); // between the two diamonds
    }
};

QTEST_MAIN(TestMotion)
#include "tst_motion.moc"
