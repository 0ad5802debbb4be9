/*
 * Shows one snack bar per window as a child widget painted over its bottom edge. toast() deletes
 * any current bar, then creates a ToastBar that fades in and starts a single-shot timer for its
 * duration. On timeout the bar fades out and deletes itself. A bar on its way out carries the
 * _leaving property, so barOf() and currentToast() only find the current bar.
 */
#include "ui/common/toast.h"

#include "core/theme.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/layout.h"
#include "ui/kit/text.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;

// The snack bar: #0A2433, radius 10, white sans 13 / 500, floating above the window's bottom.
class ToastBar : public QWidget
{
public:
    ToastBar(QWidget *window, const QString &message, int ms) : QWidget(window), m_window(window)
    {
        setObjectName(QStringLiteral("_kitToast"));
        // Clicks pass through to the page beneath; the bar follows the window's size through the
        // event filter installed below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        m_text = new Txt(message, sans(13, {.w = 500}), QColor(Qt::white));
        column->addWidget(m_text);
        kitAccessible(this, KitRole::alert, message);
        window->installEventFilter(this);

        m_fade = new QVariantAnimation(this);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_opacity = v.toReal();
            m_text->setColor(withAlpha(Qt::white, m_opacity));
            place();
            update();
        });
        // With a positive fade time the bar starts invisible and animates to opacity 1; otherwise
        // m_opacity stays 1 and it appears at once.
        const int in = dur(this, 150);
        if (in > 0) {
            m_opacity = 0;
            m_text->setColor(withAlpha(Qt::white, 0));
            m_fade->setStartValue(0.0);
            m_fade->setEndValue(1.0);
            m_fade->setDuration(in);
            m_fade->start();
        }
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { dismiss(); });
        timer->start(ms);

        place();
        raise();
        show();
        if (QAccessible::isActive()) {
            QAccessibleEvent ev(this, QAccessible::Alert);
            QAccessible::updateAccessibility(&ev);
        }
    }

    QString message() const { return m_text->text(); }

    void dismiss()
    {
        // Marked first so that toast() and currentToast() skip a fading bar: a new toast no longer
        // deletes it, and the new bar appears while this one fades.
        setProperty("_leaving", true);
        const int out = dur(this, 150);
        if (out <= 0) {
            deleteLater();
            return;
        }
        m_fade->stop();
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(0.0);
        m_fade->setDuration(out);
        // Fades from the current opacity, so a bar dismissed mid-fade-in does not jump to full
        // before fading out.
        connect(m_fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        m_fade->start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize)
            place();
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(QorFixed::snackBar());
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    void place()
    {
        if (!m_window)
            return;
        // Width is capped at 560 and leaves 16 px on each side; for an 800 px window it is 560,
        // centred at x = 120. The bar sits 16 px above the bottom and drops by up to 8 px as it
        // fades: at opacity 0.5, rise is 4.
        const int w = qMin(kMaxWidth, m_window->width() - 2 * kMargin);
        const int h = layout()->totalHeightForWidth(w);
        const int rise = int(std::lround((1 - m_opacity) * 8));
        setGeometry((m_window->width() - w) / 2, m_window->height() - kMargin - h + rise, w, h);
    }

    QPointer<QWidget> m_window;
    Txt *m_text;
    QVariantAnimation *m_fade;
    qreal m_opacity = 1;
};

ToastBar *barOf(const QWidget *window)
{
    // Returns the first child ToastBar not marked _leaving; bars on their way out are passed over.
    for (QObject *o : window->children()) {
        auto *bar = dynamic_cast<ToastBar *>(o);
        if (bar && !bar->property("_leaving").toBool())
            return bar;
    }
    return nullptr;
}
} // namespace

void toast(QWidget *context, const QString &message, int ms)
{
    if (!context)
        return;
    QWidget *window = context->window();
    if (ToastBar *old = barOf(window)) {
        old->setProperty("_leaving", true);
        old->deleteLater(); // one bar at a time: the old one goes at once
    }
    new ToastBar(window, message, ms);
}

QString currentToast(const QWidget *context)
{
    if (!context)
        return QString();
    const ToastBar *bar = barOf(context->window());
    return bar ? bar->message() : QString();
}
