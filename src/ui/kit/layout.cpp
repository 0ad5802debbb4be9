/*
 * Sorts the width of a widget's window into four breakpoint buckets and lets code react when a
 * window crosses one. onBreakpoint creates a BreakpointWatch owned by the context widget; each
 * watch joins the single BreakpointHub of its current window, whose resize filter asks every watch
 * to recompute its bucket and to run its callback only on a change. setCollapsed hides or shows a
 * widget, deferring the show through a self-removing ShowOnParent until the widget has a parent.
 * SingleChildLayout centres one child under a width cap and can shift it without relayout; maxW
 * wraps a child in one.
 */
#include "ui/kit/layout.h"

#include "ui/motion.h"

#include <QEvent>
#include <QPointer>
#include <QSet>

// A null context counts as width 0, which breakpointOf maps to bucket 0; a parentless widget is
// its own window, so its own width is used.
int windowWidth(const QWidget *context)
{
    if (!context)
        return 0;
    return context->window()->width();
}

bool isSm(const QWidget *context)
{
    return isSmWidth(windowWidth(context));
}

bool isMd(const QWidget *context)
{
    return isMdWidth(windowWidth(context));
}

bool isLg(const QWidget *context)
{
    return isLgWidth(windowWidth(context));
}

// Tests from the widest limit down: 800 fails the 1024 test and passes 768, giving 2; 639 passes
// none and gives 0.
int breakpointOf(int width)
{
    return isLgWidth(width) ? 3 : isMdWidth(width) ? 2 : isSmWidth(width) ? 1 : 0;
}

namespace {
class BreakpointWatch;

// One per window: follows its resizes and tells the watches whose breakpoint changed, so a
// page of 200 cards adds one event filter to the window, not 200.
class BreakpointHub : public QObject
{
public:
    // Searches the window's direct children, so repeated calls for one window reuse one hub; a new
    // hub is a child of the window and is destroyed with it.
    static BreakpointHub *of(QWidget *window)
    {
        for (QObject *o : window->children())
            if (auto *hub = dynamic_cast<BreakpointHub *>(o))
                return hub;
        return new BreakpointHub(window);
    }
    void add(BreakpointWatch *w) { m_watches.insert(w); }
    void remove(BreakpointWatch *w) { m_watches.remove(w); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BreakpointHub(QWidget *window) : QObject(window) { window->installEventFilter(this); }
    QSet<BreakpointWatch *> m_watches;
};

// Follows the window of one widget and reports breakpoint crossings.
class BreakpointWatch : public QObject
{
public:
    // The starting bucket is read at construction, so a widget built while parentless and later
    // shown in a wider window fires the callback on its first check.
    BreakpointWatch(QWidget *context, std::function<void()> fn)
        : QObject(context), m_context(context), m_fn(std::move(fn)),
          m_bucket(breakpointOf(windowWidth(context)))
    {
        // Show and ParentChange on the context are when its window may change, so the watch
        // filters them on the widget itself.
        context->installEventFilter(this);
        attach();
    }
    ~BreakpointWatch() override
    {
        // m_hub is a QPointer, so if the window and its hub were destroyed first there is nothing
        // to unregister from.
        if (m_hub)
            m_hub->remove(this);
    }

    void check()
    {
        const int bucket = breakpointOf(windowWidth(m_context));
        // Resizes within one bucket, such as 800 to 1000 (both 2), return here without calling fn.
        if (bucket == m_bucket)
            return;
        m_bucket = bucket;
        m_fn();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
            attach();
            check();
        }
        return false;
    }

private:
    // Re-registers only when the top-level window changed, moving the watch from the old hub to
    // the new one.
    void attach()
    {
        QWidget *w = m_context->window();
        if (w == m_window)
            return;
        if (m_hub)
            m_hub->remove(this);
        m_hub = nullptr;
        m_window = w;
        // A widget that is its own window (not placed yet) needs no hub: it is re-attached
        // when it is placed or shown.
        if (w != m_context) {
            m_hub = BreakpointHub::of(w);
            m_hub->add(this);
        }
    }

    QWidget *m_context;
    QPointer<QWidget> m_window;
    QPointer<BreakpointHub> m_hub;
    std::function<void()> m_fn;
    int m_bucket;
};

bool BreakpointHub::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // Iterates a snapshot so callbacks that add or remove watches do not disturb the loop.
        const QList<BreakpointWatch *> watches = m_watches.values();
        for (BreakpointWatch *w : watches)
            if (m_watches.contains(w)) // a callback may rebuild (and delete) others
                w->check();
    }
    return false;
}
} // namespace

void onBreakpoint(QWidget *context, std::function<void()> fn)
{
    // A null context or empty callback creates nothing; the watch is parented to context, so the
    // caller keeps no handle to it.
    if (context && fn)
        new BreakpointWatch(context, std::move(fn));
}

namespace {
// Shows a widget once it has a parent, then removes itself.
class ShowOnParent : public QObject
{
public:
    explicit ShowOnParent(QWidget *w) : QObject(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = static_cast<QWidget *>(watched);
        // Only a change that leaves a parent triggers; the helper is deleted later rather than now
        // because it is still running inside its own event filter.
        if (event->type() == QEvent::ParentChange && w->parentWidget()) {
            w->removeEventFilter(this);
            deleteLater();
            w->show();
        }
        return false;
    }
};
} // namespace

void setCollapsed(QWidget *widget, bool collapsed)
{
    if (!widget)
        return;
    // (No Q_OBJECT on the helper, so look it up by type, not through qobject_cast.)
    ShowOnParent *pending = nullptr;
    // Finds a helper left pending by an earlier expand of a parentless widget.
    for (QObject *child : widget->children())
        if ((pending = dynamic_cast<ShowOnParent *>(child)))
            break;
    if (collapsed) {
        // Deleting the pending helper keeps a later reparenting from showing a widget that is now
        // meant to stay collapsed.
        delete pending;
        widget->hide();
        return;
    }
    // A widget already visible, or whose show is already deferred, needs nothing more.
    if (!widget->isHidden() || pending)
        return;
    // A parentless widget that was never explicitly hidden is left alone; one that was gets a
    // helper that shows it once placed.
    if (widget->parentWidget())
        widget->show();
    else if (widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        new ShowOnParent(widget);
}

bool lite(const QObject *)
{
    return Motion::lite();
}

int dur(const QObject *, int ms)
{
    // With the default 150 the result is 0 under reduced motion, else whatever Motion::scaled
    // makes of 150; the context argument is ignored.
    return Motion::reduced() ? 0 : Motion::scaled(ms);
}

// ---------------------------------------------------------------------------------------------

SingleChildLayout::SingleChildLayout(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

SingleChildLayout::~SingleChildLayout()
{
    delete m_item;
}

void SingleChildLayout::setWidget(QWidget *widget)
{
    // The previous child is scheduled for deletion unless it is the one being set again; its item
    // wrapper is always freed here.
    if (m_item) {
        QWidget *old = m_item->widget();
        delete m_item;
        m_item = nullptr;
        if (old && old != widget)
            old->deleteLater();
    }
    if (widget) {
        addChildWidget(widget);
        m_item = new QWidgetItem(widget);
        // With retainHidden the size policy keeps the hidden child's space, so hiding it does not
        // collapse the wrapper.
        if (m_retainHidden) {
            QSizePolicy sp = widget->sizePolicy();
            sp.setRetainSizeWhenHidden(true);
            widget->setSizePolicy(sp);
        }
    }
    invalidate();
}

QWidget *SingleChildLayout::widget() const
{
    return m_item ? m_item->widget() : nullptr;
}

void SingleChildLayout::setMaxWidth(int maxWidth)
{
    m_maxWidth = qMax(0, maxWidth);
    invalidate();
}

void SingleChildLayout::setOffset(QPoint offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    // Moves the child straight from the last home rectangle, so the parent is not relaid out;
    // before the first setGeometry the home is invalid and only the stored offset changes.
    if (QWidget *w = widget(); w && m_home.isValid())
        w->move(m_home.topLeft() + m_offset);
}

void SingleChildLayout::addItem(QLayoutItem *item)
{
    // Only setWidget() fills this layout; a stray item replaces the child.
    if (m_item)
        delete m_item;
    m_item = item;
    invalidate();
}

QLayoutItem *SingleChildLayout::itemAt(int index) const
{
    return index == 0 ? m_item : nullptr;
}

QLayoutItem *SingleChildLayout::takeAt(int index)
{
    if (index != 0 || !m_item)
        return nullptr;
    QLayoutItem *item = m_item;
    m_item = nullptr;
    invalidate();
    return item;
}

int SingleChildLayout::count() const
{
    return m_item ? 1 : 0;
}

QSize SingleChildLayout::bounded(QSize s) const
{
    const QMargins m = contentsMargins();
    // A child hint of 800x40 under a 600 limit with no margins becomes 600x40; margins are added
    // after the cap.
    if (s.width() > m_maxWidth)
        s.setWidth(m_maxWidth);
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize SingleChildLayout::sizeHint() const
{
    return m_item ? bounded(m_item->sizeHint()) : bounded(QSize(0, 0));
}

QSize SingleChildLayout::minimumSize() const
{
    return m_item ? bounded(m_item->minimumSize()) : bounded(QSize(0, 0));
}

QSize SingleChildLayout::maximumSize() const
{
    // The wrapper itself may be wider than the limit: it centres the child.
    if (!m_item)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QMargins m = contentsMargins();
    QSize max = m_item->maximumSize();
    // With a width cap the wrapper may grow without bound, since setGeometry centres the capped
    // child in whatever width it gets.
    if (m_maxWidth < QWIDGETSIZE_MAX)
        max.setWidth(QWIDGETSIZE_MAX);
    max.setHeight(qMin(QWIDGETSIZE_MAX, max.height() + m.top() + m.bottom()));
    return max;
}

bool SingleChildLayout::hasHeightForWidth() const
{
    return m_item && m_item->hasHeightForWidth();
}

int SingleChildLayout::heightForWidth(int width) const
{
    if (!m_item)
        return 0;
    const QMargins m = contentsMargins();
    // Width 1000, limit 600, no margins: the child is asked for its height at 600.
    const int inner = qMin(width - m.left() - m.right(), m_maxWidth);
    return m_item->heightForWidth(inner) + m.top() + m.bottom();
}

Qt::Orientations SingleChildLayout::expandingDirections() const
{
    return m_item ? m_item->expandingDirections() : Qt::Orientations();
}

void SingleChildLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (!m_item)
        return;
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // Inner width 1000 at x 0 with a 600 limit gives a home rectangle at x 200, 600 wide.
    const int w = qMin(inner.width(), m_maxWidth);
    QRect home(inner.left() + (inner.width() - w) / 2, inner.top(), w, inner.height());
    m_home = home;
    // A hidden child has its geometry, offset included, set directly, so it already sits in place
    // when shown.
    if (QWidget *child = m_item->widget(); child && child->isHidden()) {
        child->setGeometry(home.translated(m_offset));
        return;
    }
    m_item->setGeometry(home);
    // The offset is applied after the item's geometry, so m_home stays the unshifted rectangle
    // that setOffset moves from.
    if (!m_offset.isNull())
        if (QWidget *child = m_item->widget())
            child->move(child->pos() + m_offset);
}

bool SingleChildLayout::isEmpty() const
{
    return !m_item || m_item->isEmpty();
}

QWidget *maxW(QWidget *child, int max)
{
    // The box owns the layout, and setWidget reparents the child into the box.
    auto *box = new QWidget;
    auto *layout = new SingleChildLayout(box);
    layout->setMaxWidth(max);
    layout->setWidget(child);
    return box;
}
