/*
 * Provides the global motion switches and a shared frame clock, plus the animated kit widgets
 * built on them. FrameTicker repaints every subscribed widget on one 16 ms timer and supplies the
 * elapsed time that spinners, skeletons and the backdrop read. When Motion::reduced() is true at
 * the moment a widget would start, Reveal, CountUp, BounceText and ShakeBox skip the animation and
 * show the end state. Skeleton and HeroBackdrop make that choice once, at their first show. Tween,
 * Reveal, CountUp and ShakeBox drive their animations with QVariantAnimation, and ShakeBox and
 * Reveal move their child through SingleChildLayout offsets.
 */
#include "ui/motion.h"

#include "core/l10n.h"
#include "platform/reduced_motion.h"
#include "ui/kit/layout.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QHash>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {
// Set by setEnabled. When false, reduced() is always true.
bool g_enabled = true;
// Multiplies every duration that passes through scaled().
qreal g_timeScale = 1.0;

// Where a Reveal keeps its child while a snapshot stands in for it: far below its own
// rectangle, which clips it.
constexpr int kParkedY = 100000;

// One frame clock for every shimmering skeleton, so they move in step and share a timer.
class FrameTicker : public QObject
{
public:
    static FrameTicker &i()
    {
        // The ticker is allocated on first use and never deleted, so widgets unsubscribing during
        // teardown still reach it.
        static FrameTicker *ticker = new FrameTicker;
        return *ticker;
    }
    void subscribe(QWidget *w)
    {
        // Subscribing twice keeps a single entry and a single destroyed connection.
        if (!m_subscribers.contains(w)) {
            // A widget deleted while subscribed must not be called again.
            m_subscribers.insert(w, QObject::connect(w, &QObject::destroyed, this,
                                                     [this, w] { unsubscribe(w); }));
        }
        if (!m_timer.isActive())
            m_timer.start();
    }
    void unsubscribe(QWidget *w)
    {
        const auto it = m_subscribers.constFind(w);
        if (it != m_subscribers.cend()) {
            // The destroyed connection is removed with the entry, so a widget that unsubscribes
            // and is deleted later does not call back.
            QObject::disconnect(it.value());
            m_subscribers.erase(it);
        }
        // The timer runs only while at least one widget is subscribed. Unsubscribing a widget that
        // was never subscribed just rechecks this.
        if (m_subscribers.isEmpty())
            m_timer.stop();
    }
    // The clock starts when the ticker is first constructed, so times count from that moment, not
    // from any widget's show.
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    FrameTicker()
    {
        m_clock.start();
        // About sixty frames a second.
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // update() only schedules a paint, so the hash does not change while it is being
            // walked.
            for (auto it = m_subscribers.cbegin(); it != m_subscribers.cend(); ++it)
                it.key()->update();
        });
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    QHash<QWidget *, QMetaObject::Connection> m_subscribers;
};

void refreshShadowsUnder(QWidget *wrapper)
{
    // Shadow casters under the wrapper are refreshed after its child moves or fades, so that their
    // shadows follow.
    for (ShadowCaster *caster : wrapper->findChildren<ShadowCaster *>())
        caster->refresh();
}
} // namespace

void Motion::setEnabled(bool on)
{
    g_enabled = on;
}

bool Motion::enabled()
{
    return g_enabled;
}

void Motion::setTimeScale(qreal factor)
{
    // A zero or negative factor resets the scale to 1.
    g_timeScale = factor > 0 ? factor : 1.0;
}

int Motion::scaled(int ms)
{
    // Positive durations never round down to 0. For example, a scale of 0.001 turns 300 ms into
    // lround(0.3) = 0, which is raised to 1.
    if (ms <= 0)
        return 0;
    return qMax(1, int(std::lround(ms * g_timeScale)));
}

bool Motion::lite()
{
    // Lite mode comes from the eco setting or a platform request for reduced motion.
    return L10n::i().eco() || ReducedMotion::requested();
}

bool Motion::reduced()
{
    // reduced() is true when motion is switched off here or when lite mode applies.
    return !g_enabled || lite();
}

qint64 Motion::nowMs()
{
    return FrameTicker::i().elapsedMs();
}

void Motion::frames(QWidget *widget, bool on)
{
    if (on)
        FrameTicker::i().subscribe(widget);
    else
        FrameTicker::i().unsubscribe(widget);
}

Tween::Tween(QObject *parent, std::function<void()> onChange, qreal initial)
    : QObject(parent), m_anim(new QVariantAnimation(this)), m_onChange(std::move(onChange)),
      m_value(initial), m_target(initial)
{
    // The easing shapes every value this tween produces between its start and end.
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toReal();
        if (m_onChange)
            m_onChange();
    });
}

void Tween::to(qreal target, int ms)
{
    // Asking again for the running target, or for the value already reached, does nothing and so
    // does not restart the animation.
    if (target == m_target && (isRunning() || m_value == target))
        return;
    m_target = target;
    m_anim->stop();
    if (ms <= 0) {
        jump(target);
        return;
    }
    // Starting from the current value lets a retarget mid-flight continue from where the value is,
    // without jumping.
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(target);
    m_anim->setDuration(ms);
    m_anim->start();
}

void Tween::jump(qreal value)
{
    m_anim->stop();
    m_target = value;
    // A jump to the current value stops the animation but sends no change notification.
    if (value == m_value)
        return;
    m_value = value;
    if (m_onChange)
        m_onChange();
}

bool Tween::isRunning() const
{
    return m_anim->state() == QAbstractAnimation::Running;
}

// ---------------------------------------------------------------------------------------------
// Reveal

Reveal::Reveal(QWidget *child, int index, int delay, int offset, int duration, QWidget *parent)
    : QWidget(parent), m_layout(new SingleChildLayout(this)),
      m_startDelay(qMin(qMax(index, 0), kMaxStaggered) * kStagger + qMax(delay, 0)),
      m_offset(offset), m_duration(duration)
{
    m_layout->setRetainHidden(true);
    m_layout->setWidget(child);
    // The wrapper takes the child's size policy, so a layout treats it like the child.
    setSizePolicy(child ? child->sizePolicy() : sizePolicy());
}

QWidget *Reveal::child() const
{
    return m_layout->widget();
}

QPointF Reveal::shownChildPos() const
{
    const QPointF home = m_layout->homeRect().topLeft();
    if (m_phase == Phase::done || m_phase == Phase::idle)
        return home;
    // While waiting or running, the child is drawn below its home by the remaining offset. For
    // example, an offset of 16 at progress 0.25 draws it 12 px lower.
    return home + QPointF(0, (1 - m_progress) * m_offset);
}

void Reveal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show plays the reveal, and later shows leave the child as it is.
    if (m_phase != Phase::idle)
        return;
    if (Motion::reduced() || !child()) {
        finish();
        return;
    }
    m_phase = Phase::waiting;
    // While parked, the child sits outside the wrapper's clip, and paintEvent draws nothing until
    // the phase is running.
    park(true);
    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    connect(m_delay, &QTimer::timeout, this, &Reveal::begin);
    // Even "no delay" waits for the event loop once, so the first layout pass has placed us.
    m_delay->start(Motion::scaled(m_startDelay));
}

void Reveal::begin()
{
    // A timer firing after finish() has already run is ignored.
    if (m_phase != Phase::waiting)
        return;
    // Nothing to show off for an item nobody can see: put it in place.
    if (!isVisible() || visibleRegion().isEmpty()) {
        finish();
        return;
    }
    m_phase = Phase::running;
    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(Motion::scaled(m_duration));
    connect(m_anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setProgress(Ease::outCubic(v.toReal())); });
    connect(m_anim, &QVariantAnimation::finished, this, &Reveal::finish);
    m_anim->start();
}

void Reveal::setProgress(qreal eased)
{
    m_progress = eased;
    update();
    refreshShadowsUnder(this);
}

void Reveal::finish()
{
    // finish() can also run from showEvent or begin, so any pending delay is stopped to keep begin
    // from firing later.
    if (m_delay)
        m_delay->stop();
    m_phase = Phase::done;
    m_progress = 1;
    m_snapshot = QPixmap();
    // Unparking puts the real child back in place, so the snapshot is no longer needed.
    park(false);
    update();
    refreshShadowsUnder(this);
}

void Reveal::park(bool parked)
{
    m_layout->setOffset(parked ? QPoint(0, kParkedY) : QPoint());
}

void Reveal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_snapshot = QPixmap(); // taken again at the new size
}

void Reveal::paintEvent(QPaintEvent *)
{
    // Only the running phase paints a snapshot. Once the phase is done, the unparked child shows
    // itself.
    if (m_phase != Phase::running || m_progress <= 0)
        return;
    QWidget *c = child();
    if (!c)
        return;
    if (m_snapshot.isNull())
        m_snapshot = c->grab(QRect(QPoint(0, 0), c->size()));
    QPainter p(this);
    // The snapshot fades in as it slides up, both following the eased progress.
    p.setOpacity(m_progress);
    p.drawPixmap(shownChildPos(), m_snapshot);
}

// ---------------------------------------------------------------------------------------------
// Skeleton

Skeleton::Skeleton(std::optional<int> width, int height, QWidget *parent)
    : QWidget(parent), m_width(width), m_height(height)
{
    // A given width fixes the bar's width; otherwise the bar expands horizontally. The height is
    // always fixed.
    setSizePolicy(width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    if (width)
        setFixedWidth(*width);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Skeleton::setWidthFactor(qreal factor)
{
    // The bar is drawn at this fraction of the widget's width, clamped to 0…1.
    m_factor = qBound(0.0, factor, 1.0);
    update();
}

QSize Skeleton::sizeHint() const
{
    // Without a fixed width, the bar asks for 160 px but accepts shrinking to 0.
    return QSize(m_width.value_or(160), m_height);
}

QSize Skeleton::minimumSizeHint() const
{
    return QSize(m_width.value_or(0), m_height);
}

qreal Skeleton::phase() const
{
    if (!m_shimmer)
        return 0;
    // scaled() returns at least 1 for a positive duration, so the modulo never divides by zero.
    // For example, at a scale of 1, an elapsed time of 2100 gives 700 / 1400 = 0.5.
    const qint64 period = Motion::scaled(1400);
    return qreal(FrameTicker::i().elapsedMs() % period) / period;
}

void Skeleton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shimmering is decided once, at the first show. Later changes to the motion settings do not
    // start or stop it.
    if (!m_decided) {
        m_decided = true;
        m_shimmer = !Motion::reduced();
    }
    if (m_shimmer)
        FrameTicker::i().subscribe(this);
}

void Skeleton::hideEvent(QHideEvent *event)
{
    FrameTicker::i().unsubscribe(this);
    QWidget::hideEvent(event);
}

// Sketch: [████▓▒░████] a rounded bar with a soft highlight passing from right to left.
void Skeleton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF bar(0, 0, width() * m_factor, height());
    const QorColors &col = c(this);
    p.setBrush(col.surfaceAlt);
    p.drawRoundedRect(bar, 8, 8);
    if (m_shimmer) {
        // slide runs from 1 down to −1 over each period.
        const qreal slide = 1 - 2 * phase();
        // The highlight is fainter on the dark theme.
        p.setBrush(Motif::shimmerGradient(bar, slide, col.dark ? 0.05 : 0.35));
        p.drawRoundedRect(bar, 8, 8);
    }
}

// ---------------------------------------------------------------------------------------------
// HeroBackdrop

HeroBackdrop::HeroBackdrop(QWidget *child, qreal radius, QWidget *parent)
    : QWidget(parent), m_layout(new SingleChildLayout(this)), m_radius(radius)
{
    m_layout->setWidget(child);
    // Only square corners fill every pixel. Rounded corners are clipped, so the widget must not
    // claim to be opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
}

void HeroBackdrop::setChild(QWidget *child)
{
    m_layout->setWidget(child);
}

QWidget *HeroBackdrop::child() const
{
    return m_layout->widget();
}

bool HeroBackdrop::isRunning() const
{
    return m_ticker && m_ticker->isActive();
}

void HeroBackdrop::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The ticker is created only if motion was allowed at the first show, so a still backdrop
    // never ticks.
    if (!m_decided) {
        m_decided = true;
        m_animate = !Motion::reduced();
        if (m_animate) {
            m_ticker = new QTimer(this);
            // The drift is slow: 30 frames a second look smooth and halve the cost.
            m_ticker->setInterval(33);
            connect(m_ticker, &QTimer::timeout, this, &HeroBackdrop::tick);
        }
    }
    if (m_ticker) {
        // Resetting the last time keeps the first tick after a re-show from counting the time
        // spent hidden.
        m_lastMs = -1;
        m_ticker->start();
    }
}

void HeroBackdrop::hideEvent(QHideEvent *event)
{
    if (m_ticker)
        m_ticker->stop();
    QWidget::hideEvent(event);
}

void HeroBackdrop::tick()
{
    const qint64 now = FrameTicker::i().elapsedMs();
    if (m_lastMs >= 0)
        m_t = std::fmod(m_t + qreal(now - m_lastMs) / Motion::scaled(kLoopMs), 1.0);
    m_lastMs = now;
    update();
}

// Sketch: a rounded band, dark blue gradient, soft coloured halos and outlined diamonds that
// drift on a 22-second loop; the child (hero text) is drawn over it by Qt.
void HeroBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // Clipping to the rounded band keeps the gradient and shapes out of the corners.
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(area, m_radius, m_radius);
        p.setClipPath(clip);
    }
    p.fillRect(area, Motif::backdropGradient(area));
    Motif::paintBackdrop(p, area, m_t);
}

// ---------------------------------------------------------------------------------------------
// CountUp

CountUp::CountUp(double value, const TextStyle &style, Format format, ColorSpec color,
                 QWidget *parent)
    : QWidget(parent), m_value(value), m_style(style), m_format(std::move(format)),
      m_color(color)
{
    // The default format rounds to the nearest integer, so 41.5 shows as 42.
    if (!m_format)
        m_format = [](double v) { return QString::number(std::llround(v)); };
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString CountUp::text() const
{
    return m_format(m_shown);
}

bool CountUp::isAnimating() const
{
    return m_anim && m_anim->state() == QAbstractAnimation::Running;
}

void CountUp::setAlignment(Qt::Alignment align)
{
    m_align = align;
    update();
}

void CountUp::setValue(double value)
{
    // Before the first show, setValue only stores the value. After it, an unchanged value does
    // nothing.
    if (value == m_value && m_started)
        return;
    m_value = value;
    // The hint depends on the target value's text, so the layout is told the size may change.
    updateGeometry();
    if (m_started)
        run();
}

void CountUp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The count starts on the first show, not at construction, so the animation is visible.
    if (!m_started) {
        m_started = true;
        run();
    }
}

void CountUp::run()
{
    if (m_anim)
        m_anim->stop();
    // With reduced motion, or when the shown value already matches, the number snaps to the
    // target.
    if (Motion::reduced() || m_shown == m_value) {
        m_shown = m_value;
        update();
        return;
    }
    // A single animation from 0 to 1 is created on first use and reused. Each run maps it from
    // m_from to m_value.
    if (!m_anim) {
        m_anim = new QVariantAnimation(this);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            const qreal t = v.toReal();
            m_shown = t >= 1.0 ? m_value : m_from + (m_value - m_from) * Ease::outCubic(t);
            update();
        });
        connect(m_anim, &QVariantAnimation::finished, this, [this] {
            m_shown = m_value; // the exact value, whatever the last frame computed
            update();
        });
    }
    // A new target mid-run counts on from the number currently shown.
    m_from = m_shown;
    m_anim->setDuration(Motion::scaled(kDurationMs));
    m_anim->start();
}

QSize CountUp::sizeHint() const
{
    // Taking the wider of the shown and final text keeps the size hint from cutting off either one
    // during the count.
    const qreal w = qMax(textWidth(m_format(m_value), m_style), textWidth(text(), m_style));
    return QSize(int(std::ceil(w)), int(std::ceil(m_style.lineHeight())));
}

void CountUp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintLine(p, rect(), text(), m_style, textInk(m_color, m_style, this), m_align);
}

// ---------------------------------------------------------------------------------------------
// BounceText

BounceText::BounceText(const QString &text, const TextStyle &style, ColorSpec color,
                       QWidget *parent)
    : QWidget(parent), m_text(text), m_style(style), m_color(color),
      m_anim(new QVariantAnimation(this))
{
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    // Each frame only repaints, and paintEvent reads the animation's current value itself.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        m_old.clear();
        update();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool BounceText::isAnimating() const
{
    return m_anim->state() == QAbstractAnimation::Running;
}

void BounceText::setAlignment(Qt::Alignment align)
{
    m_align = align;
    update();
}

void BounceText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_anim->stop();
    // The previous text is kept so that it can shrink and fade out while the new text grows in.
    m_old = m_text;
    m_text = text;
    updateGeometry();
    // With reduced motion, or when hidden, the new text replaces the old at once.
    if (Motion::reduced() || !isVisible()) {
        m_old.clear();
        update();
        return;
    }
    m_anim->setDuration(Motion::scaled(kDurationMs));
    m_anim->start();
}

QSize BounceText::sizeHint() const
{
    return QSize(int(std::ceil(textWidth(m_text, m_style))), int(std::ceil(m_style.lineHeight())));
}

void BounceText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = textInk(m_color, m_style, this);
    if (!isAnimating()) {
        paintLine(p, rect(), m_text, m_style, color, m_align);
        return;
    }
    const qreal t = m_anim->currentValue().toReal();
    const auto draw = [&](const QString &text, qreal progress) {
        const qreal scale = 0.6 + 0.4 * Ease::outBack(progress);
        const QPointF centre = QRectF(rect()).center();
        p.save();
        // The opacity is clamped, and the scaling is done about the widget's centre so the text
        // grows in place.
        p.setOpacity(qBound(0.0, progress, 1.0));
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        paintLine(p, rect(), text, m_style, color, m_align);
        p.restore();
    };
    // The old text runs its progress backwards, so it fades and shrinks as the new one appears.
    draw(m_old, 1 - t);
    draw(m_text, t);
}

// ---------------------------------------------------------------------------------------------
// ShakeBox

qreal ShakeBox::shiftAt(qreal t)
{
    t = qBound(0.0, t, 1.0);
    // Gives three full swings whose amplitude falls linearly from 9 px to 0. For example, t = 1/12
    // gives sin(π/2) × 11/12 × 9 = 8.25 px, and t = 1 gives 0.
    return std::sin(6 * std::numbers::pi * t) * (1 - t) * 9;
}

ShakeBox::ShakeBox(QWidget *child, int trigger, QWidget *parent)
    : QWidget(parent), m_layout(new SingleChildLayout(this)),
      m_anim(new QVariantAnimation(this)), m_trigger(trigger)
{
    m_layout->setWidget(child);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The shift is rounded to whole pixels and applied horizontally only.
        m_layout->setOffset(QPoint(int(std::lround(shiftAt(v.toReal()))), 0));
        refreshShadowsUnder(this);
    });
    // The child returns exactly to its home when the shake ends.
    connect(m_anim, &QVariantAnimation::finished, this, [this] { m_layout->setOffset(QPoint()); });
    if (child)
        setSizePolicy(child->sizePolicy());
}

QWidget *ShakeBox::child() const
{
    return m_layout->widget();
}

bool ShakeBox::isShaking() const
{
    return m_anim->state() == QAbstractAnimation::Running;
}

QPointF ShakeBox::shownChildPos() const
{
    const QWidget *c = child();
    return c ? QPointF(c->pos()) : QPointF();
}

void ShakeBox::setTrigger(int trigger)
{
    // Only a change of trigger value shakes, and a value of 0 never does. m_shakes counts the
    // shakes started.
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    if (trigger == 0 || Motion::reduced())
        return;
    ++m_shakes;
    // A new shake during a running one restarts from the beginning.
    m_anim->stop();
    m_anim->setDuration(Motion::scaled(kDurationMs));
    m_anim->start();
}

// ---------------------------------------------------------------------------------------------

KenteThin::KenteThin(QWidget *parent) : QWidget(parent)
{
    // A strip 3 px high that takes the full width and passes mouse events through.
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KenteThin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Motif::paintKente(p, rect());
}

DiamondMark::DiamondMark(int side, ColorSpec color, QWidget *parent)
    : QWidget(parent), m_color(color)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DiamondMark::setColor(ColorSpec color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void DiamondMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Without a set colour, the diamond uses the theme's borderStrong.
    Motif::paintDiamond(p, rect(), m_color.resolve(this, c(this).borderStrong));
}
