#pragma once

#include "core/theme.h"
#include "ui/kit/shadow.h"
#include "ui/kit/text.h"
#include "ui/motion_painters.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;
class SingleChildLayout;

// The motion policy every animated widget consults.
class Motion
{
public:
    // The global switch: off, every motion shows its final state at once (tests, tools).
    static void setEnabled(bool on);
    static bool enabled();

    // Test seam: every motion duration is multiplied by `factor` (0.01 turns the 1.1 s
    // count-up into 11 ms). 1 in the program.
    static void setTimeScale(qreal factor);
    static int scaled(int ms);

    // The lite state: data saver on, or the system asks applications to drop animations.
    static bool lite();
    // No motion now: the switch is off or lite() holds.
    static bool reduced();

    // The shared frame clock: milliseconds since the first motion of the process.
    static qint64 nowMs();
    // Subscribes a widget to the shared ~60 Hz repaint tick (spinners, shimmers); unsubscribe
    // before it goes away or hides.
    static void frames(QWidget *widget, bool on);
};

// A value easing towards its targets (hover and press progress of kit controls).
// A duration of 0 jumps at once and produces no animation frame.
class Tween : public QObject
{
    Q_OBJECT
public:
    Tween(QObject *parent, std::function<void()> onChange, qreal initial = 0);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    void to(qreal target, int ms);
    void jump(qreal value);
    bool isRunning() const;

private:
    QVariantAnimation *m_anim;
    std::function<void()> m_onChange;
    qreal m_value;
    qreal m_target;
};

// Makes its child rise into place: opacity 0 → 1 while it moves up by `offset`, over
// `duration` ms on an ease-out cubic curve, after min(index, 10) × 55 + delay ms. Decided once,
// when first shown: with reduced motion the child is shown in place at once. While it
// animates the child is parked out of sight and a snapshot of it is drawn instead, so the
// fade costs one pixmap per frame and needs no graphics effect.
class Reveal : public QWidget, public ShadowPassThrough
{
    Q_OBJECT
public:
    static constexpr int kStagger = 55;
    static constexpr int kMaxStaggered = 10;

    explicit Reveal(QWidget *child, int index = 0, int delay = 0, int offset = 16,
                    int duration = 420, QWidget *parent = nullptr);

    QWidget *child() const;
    // min(index, 10) × 55 + delay.
    int startDelay() const { return m_startDelay; }
    // The eased progress: 0 hidden and low, 1 in place.
    qreal progress() const { return m_progress; }
    bool isWaiting() const { return m_phase == Phase::waiting; }
    bool isRunning() const { return m_phase == Phase::running; }
    bool isDone() const { return m_phase == Phase::done; }

    QPointF shownChildPos() const override;
    qreal shownChildOpacity() const override
    {
        return m_phase == Phase::done || m_phase == Phase::idle ? 1 : m_progress;
    }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Phase { idle, waiting, running, done };
    void begin();
    void finish();
    void setProgress(qreal eased);
    void park(bool parked);

    SingleChildLayout *m_layout;
    QVariantAnimation *m_anim = nullptr;
    QTimer *m_delay = nullptr;
    QPixmap m_snapshot;
    Phase m_phase = Phase::idle;
    int m_startDelay;
    int m_offset;
    int m_duration;
    qreal m_progress = 0;
};

// A placeholder bar: radius 8 in the alternate surface, with a highlight sliding right to
// left every 1400 ms unless motion is reduced (decided when first shown). Without a width it
// takes the width it is given; setWidthFactor() paints only a fraction of it from the left.
class Skeleton : public QWidget
{
    Q_OBJECT
public:
    explicit Skeleton(std::optional<int> width, int height, QWidget *parent = nullptr);

    void setWidthFactor(qreal factor);
    bool isShimmering() const { return m_shimmer; }
    // Shimmer position 0…1 (0 when still).
    qreal phase() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<int> m_width;
    int m_height;
    qreal m_factor = 1;
    bool m_decided = false;
    bool m_shimmer = false;
    QTimer *m_ticker = nullptr;
};

// The coloured band behind a hero: clipped to `radius`, the backdrop gradient, the drifting
// halos and diamonds on a 22-second loop (started when first shown unless motion is reduced,
// paused while hidden), then the child on top. Repaints only its own rectangle.
class HeroBackdrop : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLoopMs = 22000;

    explicit HeroBackdrop(QWidget *child = nullptr, qreal radius = 0, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const;
    qreal phase() const { return m_t; }
    bool isRunning() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();

    SingleChildLayout *m_layout;
    qreal m_radius;
    qreal m_t = 0;
    bool m_decided = false;
    bool m_animate = false;
    QTimer *m_ticker = nullptr;
    qint64 m_lastMs = -1;
};

// A number shown through `format`, counting from the number shown before (0 at first) to the
// value over 1100 ms on an ease-out cubic curve; with reduced motion the final text at once.
class CountUp : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 1100;
    using Format = std::function<QString(double)>;

    CountUp(double value, const TextStyle &style, Format format, ColorSpec color = ColorSpec(),
            QWidget *parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    double shownNumber() const { return m_shown; }
    QString text() const;
    bool isAnimating() const;
    void setAlignment(Qt::Alignment align);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void run();

    double m_value;
    double m_from = 0;
    double m_shown = 0;
    TextStyle m_style;
    Format m_format;
    ColorSpec m_color;
    Qt::Alignment m_align = Qt::AlignLeft;
    QVariantAnimation *m_anim = nullptr;
    bool m_started = false;
};

// Text that, when it changes, swaps over 220 ms: the new text fades in growing from 0.6 to 1
// on an ease-out-back curve (a small overshoot) while the old one does the reverse.
class BounceText : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 220;

    BounceText(const QString &text, const TextStyle &style, ColorSpec color = ColorSpec(),
               QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    bool isAnimating() const;
    // Centred by default.
    void setAlignment(Qt::Alignment align);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_old;
    TextStyle m_style;
    ColorSpec m_color;
    Qt::Alignment m_align = Qt::AlignCenter;
    QVariantAnimation *m_anim;
};

// Shakes its child each time the trigger takes a new non-zero value: for 450 ms the child is
// shifted sideways by sin(6πt)·(1−t)·9 pixels (three swings that die down). Setting the same
// trigger again, a zero trigger or reduced motion leave it still.
class ShakeBox : public QWidget, public ShadowPassThrough
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 450;
    // The horizontal shift at linear progress t.
    static qreal shiftAt(qreal t);

    explicit ShakeBox(QWidget *child, int trigger = 0, QWidget *parent = nullptr);

    QWidget *child() const;
    void setTrigger(int trigger);
    int trigger() const { return m_trigger; }
    bool isShaking() const;
    // How many shakes have started (tests and diagnostics).
    int shakeCount() const { return m_shakes; }

    QPointF shownChildPos() const override;
    qreal shownChildOpacity() const override { return 1; }

private:
    SingleChildLayout *m_layout;
    QVariantAnimation *m_anim;
    int m_trigger;
    int m_shakes = 0;
};

// The thin kente rule: a full-width band 3 pixels high.
class KenteThin : public QWidget
{
    Q_OBJECT
public:
    explicit KenteThin(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(48, 3); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The diamond emblem as a widget (side × side), stroked in a colour role.
class DiamondMark : public QWidget
{
    Q_OBJECT
public:
    explicit DiamondMark(int side = 40, ColorSpec color = &QorColors::borderStrong,
                         QWidget *parent = nullptr);
    void setColor(ColorSpec color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorSpec m_color;
};
