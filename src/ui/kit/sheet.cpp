/*
 * Implements a modal layer that covers the whole window, plus two panels built on it: a bottom
 * sheet and a confirmation dialog. ModalOverlay animates one value, m_hidden, from 1 to 0 when it
 * opens and back to 1 when it closes. On each step it asks the subclass's panelRect where the
 * panel goes; subclasses override placePanel only to record that value, because panelRect is const
 * and reads it. A close keeps the first value, runs the exit animation, then finishClose hides,
 * restores focus, emits closed and queues the value on a parentless ModalResult. awaitResult turns
 * that holder's ready signal into a coroutine result, so showSheet and confirmDialog resume from
 * the event loop.
 */
#include "ui/kit/sheet.h"

#include "core/l10n.h"
#include "ui/kit/btn.h"
#include "ui/kit/layout.h"
#include "ui/kit/text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {
// Takes the holder as a QPointer, so a holder that is already gone yields an invalid QVariant at
// once instead of awaiting a signal that cannot come.
QCoro::Task<QVariant> awaitResult(QPointer<detail::ModalResult> holder)
{
    if (!holder)
        co_return QVariant();
    // deliver deletes the holder right after its one emission, so this await can receive only that
    // single value.
    const QVariant value = co_await qCoro(holder.data(), &detail::ModalResult::ready);
    co_return value;
}

// Sends the result from the event loop, then lets the holder go.
void deliver(detail::ModalResult *holder, const QVariant &value)
{
    if (!holder)
        return;
    // Queued, so the emission runs on a later event-loop pass, outside finishClose or the
    // destructor. The holder has no parent, so the deleteLater after the emit is what frees it.
    QMetaObject::invokeMethod(
        holder,
        [holder, value] {
            Q_EMIT holder->ready(value);
            holder->deleteLater();
        },
        Qt::QueuedConnection);
}
} // namespace

// The overlay is parented to the top-level window rather than to context, so it covers everything.
// The result holder gets no parent so it can outlive the overlay.
ModalOverlay::ModalOverlay(QWidget *context)
    : QWidget(context->window()), m_window(context->window()), m_anim(new QVariantAnimation(this)),
      m_result(new detail::ModalResult)
{
    // Mouse events the overlay does not take stop here instead of travelling up to the window.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(m_window->rect());
    m_window->installEventFilter(this);
    // Remembered so finishClose can hand focus back; as a QPointer, a widget deleted in the
    // meantime is simply skipped.
    m_previousFocus = QApplication::focusWidget();
    // Each animation step moves the panel and repaints, because the scrim's alpha also depends on
    // m_hidden.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hidden = v.toReal();
        placePanel(m_hidden);
        update();
    });
}

// closeWith sets m_closing and finishClose delivers, so this branch covers only destruction before
// any close began.
ModalOverlay::~ModalOverlay()
{
    // Gone without a choice (the window closed): the waiter gets "none".
    if (!m_closing)
        deliver(m_result, QVariant());
}

// The task is tied to the holder, not the overlay, so it can complete after the overlay has
// deleted itself.
QCoro::Task<QVariant> ModalOverlay::result()
{
    return awaitResult(m_result);
}

// setPanel opens the overlay immediately, so subclasses call it last, once everything panelRect
// reads (m_column, m_content) is set.
void ModalOverlay::setPanel(QWidget *panel)
{
    m_panel = panel;
    panel->setParent(this);
    open();
}

void ModalOverlay::open()
{
    raise();
    show();
    m_panel->show();
    const int ms = dur(this, m_enterMs);
    // With a nonzero duration the panel starts fully out (1) and eases to 0. If dur returns 0 or
    // less, the panel is placed shown at once with no animation.
    m_hidden = ms > 0 ? 1 : 0;
    placePanel(m_hidden);
    // Focus starts inside the panel, so key presses begin within the overlay; an Esc no child
    // takes travels up to keyPressEvent.
    m_panel->setFocus(Qt::OtherFocusReason);
    if (ms > 0) {
        m_anim->setStartValue(1.0);
        m_anim->setEndValue(0.0);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        m_anim->setDuration(ms);
        m_anim->start();
    }
}

void ModalOverlay::closeWith(const QVariant &value)
{
    // First call wins: a second click, or Esc during the exit, returns here, so the delivered
    // value is always the first one.
    if (m_closing)
        return;
    m_closing = true;
    m_value = value;
    const int ms = dur(this, 200);
    if (ms <= 0) {
        finishClose();
        return;
    }
    // Stops an enter animation that is still running and starts the exit from the current
    // m_hidden, so a close during entry reverses from where the panel is.
    m_anim->stop();
    m_anim->setStartValue(m_hidden);
    m_anim->setEndValue(1.0);
    m_anim->setEasingCurve(QEasingCurve::InCubic);
    m_anim->setDuration(ms);
    // finished is connected only on this path, so the end of the enter animation does not close
    // the overlay; the m_closing check ensures this connect runs once.
    connect(m_anim, &QVariantAnimation::finished, this, &ModalOverlay::finishClose);
    m_anim->start();
}

void ModalOverlay::finishClose()
{
    // Hides before giving focus back so focus cannot land inside the overlay. The result is only
    // queued, so awaiting code runs after this function returns.
    hide();
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    Q_EMIT closed(m_value);
    deliver(m_result, m_value);
    deleteLater();
}

// The base ignores the argument; subclasses store it first because their panelRect reads it.
void ModalOverlay::placePanel(qreal)
{
    if (m_panel)
        m_panel->setGeometry(panelRect());
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The scrim's alpha falls linearly with hidden: 138 when shown, 0 when gone, and lround(69) =
    // 69 at hidden 0.5.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(138 * (1 - m_hidden)))));
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    // Only the scrim reaches here: the panel takes its own clicks.
    event->accept();
    // Any press on the scrim dismisses with no value.
    closeWith();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeWith();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Tab cycles inside the overlay, never to the page underneath.
    QWidget *start = QApplication::focusWidget();
    // If focus is outside the overlay, or nowhere, the walk starts from the overlay itself.
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget *w = start;
    // The guard caps the walk at 2000 steps in case the chain never comes back to start.
    for (int guard = 0; guard < 2000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == start)
            break;
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Returns true even when no target was found, so Qt never moves focus out to the page.
    return true;
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        placePanel(m_hidden);
    }
    // Returns false so the window still handles every event itself.
    return false;
}

// ---------------------------------------------------------------------------------------------

namespace {
// The sheet's surface: top corners rounded 20, bottom square.
class SheetPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath path;
        const qreal k = 20;
        // Goes up the left edge, then two 90-degree arcs of radius 20 across the top, then down
        // the right edge. The +1 reaches the far pixel edges because QRect's right() and bottom()
        // are the last pixel, not one past it.
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + k);
        path.arcTo(QRectF(r.left(), r.top(), 2 * k, 2 * k), 180, -90);
        path.lineTo(r.right() + 1 - k, r.top());
        path.arcTo(QRectF(r.right() + 1 - 2 * k, r.top(), 2 * k, 2 * k), 90, -90);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, c(this).surface);
    }
};

class SheetOverlay : public ModalOverlay
{
public:
    SheetOverlay(QWidget *context, SheetOpts opts) : ModalOverlay(context), m_opts(opts) {}

    void build(const std::function<QWidget *(SheetHandle)> &builder)
    {
        auto *panel = new SheetPanel;
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea;
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false); // the panel paints the surface
        // The builder gets the handle before setPanel opens the overlay, so it can keep it to
        // close later; a null builder or a null result gives an empty sheet.
        m_content = builder ? builder(SheetHandle(this)) : nullptr;
        auto *holder = new QWidget;
        holder->setAutoFillBackground(false);
        m_body = new QVBoxLayout(holder);
        // Reserves the on-screen keyboard's height, read once at build time, so the content can
        // scroll clear of it.
        m_body->setContentsMargins(0, 0, 0, keyboardHeight());
        if (m_content)
            m_body->addWidget(m_content);
        m_scroll->setWidget(holder);
        holder->setAutoFillBackground(false); // setWidget turned it on; the panel paints
        column->addWidget(m_scroll);
        // Called last, because setPanel opens the overlay and panelRect reads m_content.
        setPanel(panel);
    }

    QRect panelRect() const override
    {
        const QRect area = rect();
        const int w = qMin(area.width(), m_opts.maxWidth);
        int h = 0;
        // Height is a fixed share of the window when heightFactor is set; otherwise it is the
        // content's height for this width plus the keyboard height. It is 0 with neither, and is
        // then clamped to the window.
        if (m_opts.heightFactor) {
            h = int(std::lround(area.height() * *m_opts.heightFactor));
        } else if (m_content) {
            const int bottom = keyboardHeight();
            h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w)
                                               : m_content->sizeHint().height();
            h += bottom;
        }
        h = qBound(0, h, area.height());
        const int x = area.left() + (area.width() - w) / 2;
        // Example: window 800×600, content 300 tall, no keyboard: w=560, x=120, y=599+1-300=300
        // when shown, and 300+300=600 at hidden 1, just below the window.
        const int y = area.bottom() + 1 - h + int(std::lround(m_hiddenNow * h));
        return QRect(x, y, w, h);
    }

protected:
    void placePanel(qreal hidden) override
    {
        m_hiddenNow = hidden;
        ModalOverlay::placePanel(hidden);
    }

private:
    static int keyboardHeight()
    {
        const QInputMethod *im = QGuiApplication::inputMethod();
        // Rounds up so a fractional keyboard height is never cut short; 0 when there is no input
        // method or it is hidden.
        return im && im->isVisible() ? int(std::ceil(im->keyboardRectangle().height())) : 0;
    }

    SheetOpts m_opts;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_body = nullptr;
    // Starts at 1 (out), matching the base's m_hidden, until placePanel updates it.
    qreal m_hiddenNow = 1;
};

// The alert dialog's surface: radius 14, 1-pixel border.
class DialogPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QorColors &col = c(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(col.border, 1));
        p.setBrush(col.surface);
        // The half-pixel inset puts the 1-pixel pen on whole pixels inside the widget, and radius
        // 13.5 keeps the stroke's outer edge at 14.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    }
};

class ConfirmOverlay : public ModalOverlay
{
public:
    ConfirmOverlay(QWidget *context, const QString &title, const QString &confirmLabel,
                   const QString &text)
        : ModalOverlay(context)
    {
        // A shorter entrance than the base's 250.
        setEnterMs(150);
        auto *panel = new DialogPanel;
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(0);
        column->addWidget(new Txt(title, display(QColor(), 20), &QorColors::ink));
        if (!text.isEmpty()) {
            column->addSpacing(16);
            column->addWidget(new Txt(text, sans(14, {.height = 1.5}), &QorColors::muted));
        }
        column->addSpacing(24);
        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch();
        // Cancel closes with false and confirm with true; both are valid values, unlike the
        // invalid one from the scrim, Esc or the destructor.
        actions->addWidget(new Btn(t(QStringLiteral("ui.cancel")), [this] { closeWith(false); },
                                   BtnOpts{.kind = BtnKind::ghost}));
        actions->addWidget(new Btn(confirmLabel, [this] { closeWith(true); },
                                   BtnOpts{.kind = BtnKind::outline}));
        column->addLayout(actions);
        // Kept so panelRect can ask the layout its height for the chosen width.
        m_column = column;
        setPanel(panel);
    }

    QRect panelRect() const override
    {
        const QRect area = rect();
        // Width is the panel's preferred width clamped to 280–560 and to 32 less than the window;
        // height is the column's height for that width, at most the window less 32.
        const int w = qBound(qMin(280, area.width() - 32), panel()->sizeHint().width(),
                             qMin(560, area.width() - 32));
        const int h = qMin(m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(w)
                                                         : panel()->sizeHint().height(),
                           area.height() - 32);
        const int rise = int(std::lround(m_hiddenNow * 16));
        // Centred, dropped up to 16 below centre while hidden. Example: window 1000×700, panel
        // 400×200: x=300, y=250 shown, 266 at hidden 1.
        return QRect(area.left() + (area.width() - w) / 2,
                     area.top() + (area.height() - h) / 2 + rise, w, h);
    }

protected:
    void placePanel(qreal hidden) override
    {
        m_hiddenNow = hidden;
        ModalOverlay::placePanel(hidden);
    }

private:
    QVBoxLayout *m_column = nullptr;
    qreal m_hiddenNow = 1;
};

QCoro::Task<bool> awaitConfirm(QPointer<ModalOverlay> overlay)
{
    if (!overlay)
        co_return false;
    const QVariant value = co_await overlay->result();
    // Only a delivered true counts; false, an invalid value from a dismissal or destruction, or a
    // null overlay all give false.
    co_return value.isValid() && value.toBool();
}
} // namespace

namespace detail {
ModalOverlay *openSheet(QWidget *context, const std::function<QWidget *(SheetHandle)> &builder,
                        SheetOpts opts)
{
    // With no context nothing opens, and showSheet then yields nullopt.
    if (!context)
        return nullptr;
    auto *overlay = new SheetOverlay(context, opts);
    overlay->build(builder);
    return overlay;
}

ModalOverlay *openConfirm(QWidget *context, const QString &title, const QString &confirmLabel,
                          const QString &text)
{
    if (!context)
        return nullptr;
    return new ConfirmOverlay(context, title, confirmLabel, text);
}
} // namespace detail

QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString confirmLabel, QString text)
{
    // The arguments are evaluated when confirmDialog is called, so the dialog opens then, before
    // anything awaits the task.
    return awaitConfirm(detail::openConfirm(context, title, confirmLabel, text));
}
