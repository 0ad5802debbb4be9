/*
 * Keeps the router's current page in a stacked layout and swaps it on each navigated signal. A
 * page left by push, or by moving forward onto a pushed entry, is kept hidden under its history
 * key, and back reuses it. Any other page that is left is removed and deleted. go and
 * rebuildCurrent destroy every kept page. After each navigation a Veil, a mouse-transparent
 * overlay painted in the page background colour, fades from opaque to clear over the new page.
 */
#include "app/page_host.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "ui/kit/layout.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {
// Paints the page background over the entering page with a falling opacity, which looks the
// same as fading the page in and costs one fill per frame.
class Veil : public QWidget
{
public:
    explicit Veil(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // Starts clear; fadeIn sets it to 1 before each fade.
    qreal opacity = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor bg = c(this).bg;
        // The animation goes from 1.0 to 0.0, and qBound keeps any value in that same alpha range.
        bg.setAlphaF(qBound(0.0, opacity, 1.0));
        p.fillRect(rect(), bg);
    }
};
} // namespace

PageHost::PageHost(Router &router, QWidget *parent)
    : QWidget(parent), m_router(router), m_stack(new QStackedLayout(this)), m_veil(new Veil(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(&m_router, &Router::navigated, this, &PageHost::onNavigated);
    // The first page is shown without a fade.
    show(build(m_router.current()), m_router.current().key);
}

QWidget *PageHost::placeholder(const RouteMatch &match)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("placeholderPage"));
    auto *lay = new QVBoxLayout(w);
    lay->setContentsMargins(24, 64, 24, 64);
    lay->setSpacing(8);
    // The title shows the raw path; plain text keeps it from being read as markup.
    auto *title = new QLabel(match.location.path);
    title->setTextFormat(Qt::PlainText);
    const TextStyle ts = display(c(w).ink, 26);
    title->setFont(ts.font);
    // Screens replace these as they arrive; the texts live here, not in the catalogue,
    // because no finished page shows them.
    const bool en = L10n::i().lang() == QLatin1String("en");
    auto *note = new QLabel(en ? QStringLiteral("This page is coming soon.")
                               : QStringLiteral("Cette page arrive bientôt."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(sans(16).font);
    for (QLabel *l : {title, note})
        l->setAlignment(Qt::AlignHCenter);
    lay->addWidget(title);
    lay->addWidget(note);
    lay->addStretch(1);
    return w;
}

QWidget *PageHost::build(const Router::Entry &entry)
{
    // The entry's location is matched again to find the pattern and parameters; a path matching no
    // pattern gets "/404".
    const RouteMatch match = Router::match(entry.location.toString());
    const PageFactory factory = Router::factoryFor(match.pattern);
    QWidget *page = factory ? factory(match) : nullptr;
    if (!page)
        page = placeholder(match);
    // The wrapper frames factory pages and placeholders alike.
    return m_wrap ? m_wrap(match, page) : page;
}

void PageHost::show(QWidget *page, quint64 key)
{
    // show never removes the page it hides; each caller removes or keeps it.
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_current = page;
    m_currentKey = key;
}

void PageHost::dropKept()
{
    for (const QPointer<QWidget> &w : std::as_const(m_kept)) {
        // The current page is skipped: during go it is still the page being left, and onNavigated
        // disposes of it afterwards.
        if (w && w != m_current) {
            m_stack->removeWidget(w);
            w->deleteLater();
        }
    }
    m_kept.clear();
}

void PageHost::onNavigated(Router::Op op, const Router::Entry &entry)
{
    QPointer<QWidget> previous = m_current;
    const quint64 previousKey = m_currentKey;
    // Forward onto a pushed entry keeps the page below again, as the first push did.
    const bool keepPrevious = op == Router::Op::push
                              || (op == Router::Op::forward && entry.pushed);
    QWidget *next = nullptr;
    // A kept page is reused only if it still exists; otherwise it is built anew.
    if (op == Router::Op::back && m_kept.contains(entry.key) && m_kept.value(entry.key)) {
        next = m_kept.take(entry.key); // the page below, as the member left it
    }
    // After go no kept page survives, so a later back builds its page fresh.
    if (op == Router::Op::go)
        dropKept();
    if (!next)
        next = build(entry);
    show(next, entry.key);
    if (previous && previous != next) {
        if (keepPrevious) {
            m_kept.insert(previousKey, previous);
        } else {
            // Removed from the stack at once; deleteLater waits until the current event has
            // finished.
            m_stack->removeWidget(previous);
            previous->deleteLater();
        }
    }
    fadeIn();
}

void PageHost::rebuildCurrent()
{
    dropKept();
    // Held before show replaces m_current.
    QPointer<QWidget> old = m_current;
    show(build(m_router.current()), m_router.current().key);
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
}

bool PageHost::isFading() const
{
    return m_fade && m_fade->state() == QAbstractAnimation::Running;
}

void PageHost::fadeIn()
{
    auto *veil = static_cast<Veil *>(m_veil);
    // With no duration the veil is hidden at once and the page appears without a fade.
    const int ms = dur(this, 200);
    if (ms <= 0) {
        veil->hide();
        return;
    }
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [veil](const QVariant &v) {
            veil->opacity = v.toReal();
            veil->update();
        });
        connect(m_fade, &QVariantAnimation::finished, veil, &QWidget::hide);
    }
    // A new navigation during a fade restarts it from opaque over the new page.
    m_fade->stop();
    m_fade->setDuration(ms);
    veil->opacity = 1;
    // Sized and raised each time, because the new page was added to the stack after the veil.
    veil->setGeometry(rect());
    veil->raise();
    veil->show();
    m_fade->start();
}

void PageHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_veil->setGeometry(rect());
}
