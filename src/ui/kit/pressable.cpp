/*
 * A clickable widget base that turns mouse, keyboard and focus events into three flags (hovered,
 * pressed, focused) through setFlags, which sinks layout content, repaints and emits stateChanged.
 * Whether anything reacts depends on isInteractive, re-read by refreshInteractive whenever the
 * callback or enabled state changes, which also resets cursor, focus policy and accessible state.
 * A tap always goes through activate, from a release inside or an activation key. setPreviewState
 * pins the flags, and while pinned the hover, focus, hide and refresh paths leave them alone.
 */
#include "ui/kit/pressable.h"

#include "core/theme.h"
#include <QAccessible>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

Pressable::Pressable(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    syncAccessible();
}

void Pressable::setInertRole(KitRole role)
{
    m_inertRole = role;
    syncAccessible();
}

void Pressable::syncAccessible()
{
    // A callback or a label makes it a button; otherwise it takes the inert role.
    const bool button = bool(m_onTap) || !m_label.isEmpty();
    // Inert, the control keeps whatever name its subclass gave it.
    kitAccessible(this, button ? KitRole::button : m_inertRole,
                  m_label.isEmpty() && !button ? accessibleName() : m_label);
}

bool Pressable::isInteractive() const
{
    return bool(m_onTap) && isEnabled();
}

void Pressable::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    refreshInteractive();
}

void Pressable::refreshInteractive()
{
    const bool active = isInteractive();
    syncAccessible();
    setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    if (active)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // Losing interactivity cancels a press in progress, drops focus and clears every flag;
    // regaining it under the pointer restores hover at once, without waiting for an enter event.
    if (!active && !m_preview) {
        m_tracking = false;
        if (hasFocus())
            clearFocus();
        setFlags(false, false, false);
    } else if (active && !m_preview && underMouse()) {
        setFlags(true, m_pressed, m_focused);
    }
    // Tells assistive technology that the disabled and focusable states may have changed.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.disabled = true;
        changed.focusable = true;
        QAccessibleStateChangeEvent ev(this, changed);
        QAccessible::updateAccessibility(&ev);
    }
    update();
}

void Pressable::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void Pressable::setSemanticLabel(const QString &label)
{
    m_label = label;
    syncAccessible();
}

void Pressable::setTooltip(const QString &tooltip)
{
    setToolTip(tooltip);
}

void Pressable::setSink(bool sink)
{
    m_sink = sink;
    update();
}

void Pressable::activate()
{
    if (!isInteractive())
        return;
    QPointer<Pressable> self(this);
    const std::function<void()> fn = m_onTap; // the callback may replace or delete us
    fn();
    // The signal is emitted only if this widget survived the callback.
    if (self)
        Q_EMIT tapped();
}

void Pressable::setPreviewState(bool hovered, bool pressed, bool focused)
{
    // Any true flag pins the state; all three false releases the pin.
    m_preview = hovered || pressed || focused;
    setFlags(hovered, pressed, focused);
}

void Pressable::setFlags(bool hovered, bool pressed, bool focused)
{
    // Unchanged flags return here, so onStateChanged and stateChanged fire only on a real change.
    if (hovered == m_hovered && pressed == m_pressed && focused == m_focused)
        return;
    const bool pressChanged = pressed != m_pressed;
    m_hovered = hovered;
    m_pressed = pressed;
    m_focused = focused;
    // Sinking follows only the pressed flag, so hover or focus changes never move the layout.
    if (pressChanged)
        applySink(m_sink && pressed);
    onStateChanged();
    Q_EMIT stateChanged();
}

void Pressable::applySink(bool sunk)
{
    // Child content (a layout) sinks by shifting the layout's margins one pixel down.
    QLayout *l = layout();
    // m_sunkLayout stops the shift being applied twice: a top margin of 8 becomes 9 on press and 8
    // again on release, the bottom moving the other way.
    if (!l || sunk == m_sunkLayout)
        return;
    m_sunkLayout = sunk;
    const int d = sunk ? 1 : -1;
    QMargins m = l->contentsMargins();
    l->setContentsMargins(m.left(), m.top() + d, m.right(), m.bottom() - d);
}

void Pressable::onStateChanged()
{
    update();
}

void Pressable::paintContent(QPainter &) {}

void Pressable::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.save();
    // Content shifts one pixel while pressed; the ring is drawn after restore, so it never moves.
    if (m_sink && m_pressed)
        p.translate(0, 1);
    paintContent(p);
    p.restore();
    if (m_focused) {
        QPen ring(c(this).focus, 2);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.setOpacity(1);
        // The 2-pixel pen is centred on a rectangle inset by 1, keeping the ring inside the
        // widget; the radius shrinks by 1 to match, so 8 becomes 7.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = qMax<qreal>(0, m_radius - 1);
        p.drawRoundedRect(r, radius, radius);
    }
}

void Pressable::enterEvent(QEnterEvent *event)
{
    if (isInteractive() && !m_preview)
        setFlags(true, m_pressed, m_focused);
    QWidget::enterEvent(event);
}

void Pressable::leaveEvent(QEvent *event)
{
    if (!m_preview)
        setFlags(false, m_pressed, m_focused);
    QWidget::leaveEvent(event);
}

void Pressable::mousePressEvent(QMouseEvent *event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        event->ignore(); // an inert control lets its container take the click
        return;
    }
    // Marks a press that began here, so only its moves and release are handled.
    m_tracking = true;
    setFlags(m_hovered, true, m_focused);
    event->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        event->ignore();
        return;
    }
    // Dragging out of the rectangle clears pressed and dragging back sets it again.
    setFlags(m_hovered, rect().contains(event->position().toPoint()), m_focused);
}

void Pressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = false;
    const bool inside = rect().contains(event->position().toPoint());
    setFlags(m_hovered, false, m_focused);
    event->accept();
    // A release outside the rectangle cancels the tap.
    if (inside)
        activate();
}

void Pressable::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool activation = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Activation keys with modifiers fall through to QWidget; auto-repeats are swallowed without
    // activating again.
    if (activation && isInteractive() && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            // A key press means the keyboard is in use: the ring shows from now on.
            if (hasFocus())
                setFlags(m_hovered, m_pressed, true);
            activate();
        }
        event->accept();
        return;
    }
    // Focus that arrived by mouse shows no ring until Tab is pressed.
    if (hasFocus() && !m_focused && key == Qt::Key_Tab)
        setFlags(m_hovered, m_pressed, true);
    QWidget::keyPressEvent(event);
}

void Pressable::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason r = event->reason();
    // Only keyboard reasons show the ring; window reactivation shows it only if it was showing
    // when the window lost focus.
    const bool keyboard = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason
                          || r == Qt::ShortcutFocusReason
                          || (r == Qt::ActiveWindowFocusReason && m_ringOnReturn);
    m_ringOnReturn = false;
    if (isInteractive() && !m_preview)
        setFlags(m_hovered, m_pressed, keyboard);
    QWidget::focusInEvent(event);
}

void Pressable::focusOutEvent(QFocusEvent *event)
{
    m_ringOnReturn = m_focused && event->reason() == Qt::ActiveWindowFocusReason;
    if (!m_preview)
        setFlags(m_hovered, m_pressed, false);
    QWidget::focusOutEvent(event);
}

void Pressable::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        refreshInteractive();
    QWidget::changeEvent(event);
}

void Pressable::hideEvent(QHideEvent *event)
{
    // Hiding ends any press and hover so the control does not reappear pressed; focus is kept.
    m_tracking = false;
    if (!m_preview)
        setFlags(false, false, m_focused);
    QWidget::hideEvent(event);
}
