/*
 * Flows items left to right and starts a new line when the next item would pass the right edge.
 * arrange both measures and places: heightForWidth runs it without touching the items, and
 * setGeometry runs it to set each item's rectangle. sizeHint reports every item on one line, and
 * minimumSize the largest single item. The layout owns its items and deletes them when destroyed.
 */
#include "ui/kit/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_h(hSpacing), m_v(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setSpacings(int horizontal, int vertical)
{
    m_h = horizontal;
    m_v = vertical;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value gives null for an index out of range, which ends a QLayout caller's iteration.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One line holding everything.
    int w = 0;
    int h = 0;
    int n = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // The horizontal spacing goes only between items, not before the first one.
        w += s.width() + (n++ ? m_h : 0);
        h = qMax(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QMargins m = contentsMargins();
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
        int x;
    };
    QList<Placed> line;
    int y = area.y();
    int x = area.x();
    int lineH = 0;
    // A line's items are placed only when the line closes. Its height, which vertical alignment
    // needs, is known only then.
    const auto flush = [&] {
        if (apply) {
            for (const Placed &p : line) {
                int dy = 0;
                if (m_lineAlign & Qt::AlignVCenter)
                    dy = (lineH - p.size.height()) / 2;
                else if (m_lineAlign & Qt::AlignBottom)
                    dy = lineH - p.size.height();
                p.item->setGeometry(QRect(QPoint(p.x, y + dy), p.size));
            }
        }
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // The hint is clamped to the item's own minimum and maximum, then capped at the area
        // width. qMax guards against a negative width when the margins exceed the rect.
        QSize s = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        s.setWidth(qMin(s.width(), qMax(0, area.width())));
        if (item->hasHeightForWidth())
            s.setHeight(item->heightForWidth(s.width()));
        // An item never wraps while the current line is empty, so an over-wide item still gets a
        // line of its own.
        if (!line.isEmpty() && x + s.width() > area.x() + area.width()) {
            flush();
            y += lineH + m_v;
            x = area.x();
            lineH = 0;
        }
        line.append({item, s, x});
        x += s.width() + m_h;
        lineH = qMax(lineH, s.height());
    }
    flush();
    // The result is the height including both margins. Example with no margins, width 100,
    // spacings 6 and 4, and two items of 60 × 20: the second would end at 126, so it wraps to y 24
    // and the height is 24 + 20 = 44.
    return y + lineH - rect.y() + m.bottom();
}
