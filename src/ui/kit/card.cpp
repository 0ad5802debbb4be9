/*
 * Provides the kit's panels. QorCard wraps one child in a padded vertical layout, paints a rounded
 * surface with a hairline border, and lets a ShadowCaster pick rest or hover shadows in the light
 * theme. ListBox stacks rows with 1-pixel gaps, fills each gap between visible rows with a divider
 * and draws its border over them. Row2 is a pressable row whose hover tint asks ListBox::cornerFor
 * which corners to round, so the tint matches the enclosing list's corners. Replacing a child or
 * clearing rows goes through clearLayout, which schedules the old widgets for deletion.
 */
#include "ui/kit/card.h"

#include "ui/kit/accessibility.h"
#include "ui/kit/layout.h"
#include "ui/kit/shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr qreal kCardRadius = 14;
const QColor kShadowInk(0x1B, 0x1A, 0x17);

// Alpha is 0 to 255, so 15 is about 6 percent.
QColor shade(int alpha)
{
    QColor c = kShadowInk;
    c.setAlpha(alpha);
    return c;
}

const QList<BoxShadow> &restShadows()
{
    // Built once and returned by reference, so every card shares the same lists.
    static const QList<BoxShadow> s{{shade(15), QPointF(0, 3), 12}, {shade(8), QPointF(0, 1), 2}};
    return s;
}

const QList<BoxShadow> &hoverShadows()
{
    static const QList<BoxShadow> s{{shade(26), QPointF(0, 6), 18}};
    return s;
}

// Removes (and deletes) every widget of a layout.
void clearLayout(QLayout *layout)
{
    // takeAt(0) until null empties the layout; deleteLater defers deleting each widget to the
    // event loop, and the layout item itself is deleted at once.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

// A rounded rectangle whose top and bottom corners may differ.
QPainterPath roundedPath(const QRectF &r, qreal top, qreal bottom)
{
    // The path goes clockwise from the top edge: the upper corners use `top`, the lower ones
    // `bottom`, and a radius of 0 makes that corner square.
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(r.left() + bottom, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(r.left(), r.top() + top);
    path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}
} // namespace

// Constructing the layout with `this` installs it as the card's layout.
QorCard::QorCard(QWidget *child, QWidget *parent) : Pressable(parent), m_body(new QVBoxLayout(this))
{
    m_body->setSpacing(0);
    setRadius(kCardRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // As a group the card keeps its children readable by assistive technology.
    setInertRole(KitRole::group);
    m_shadow = new ShadowCaster(this, [this] {
        ShadowSpec spec;
        spec.radius = kCardRadius;
        if (!c(this).dark)
            spec.shadows = hovered() ? hoverShadows() : restShadows();
        return spec;
    });
    // The default padding depends on the breakpoint, so it is recomputed when the breakpoint
    // changes.
    onBreakpoint(this, [this] { applyPadding(); });
    applyPadding();
    if (child)
        setChild(child);
}

void QorCard::setChild(QWidget *child)
{
    clearLayout(m_body);
    if (child)
        m_body->addWidget(child);
}

void QorCard::setPadding(std::optional<QMargins> padding)
{
    m_padding = padding;
    applyPadding();
}

void QorCard::applyPadding()
{
    // An explicit padding wins; otherwise 20 on each side where isSm holds and 16 elsewhere.
    const int d = isSm(this) ? 20 : 16;
    m_body->setContentsMargins(m_padding.value_or(QMargins(d, d, d, d)));
}

void QorCard::setColor(ColorSpec color)
{
    m_color = color;
    update();
}

void QorCard::setBorderColor(ColorSpec color)
{
    m_borderColor = color;
    update();
}

void QorCard::onStateChanged()
{
    m_shadow->refresh();
    update();
}

// Sketch: ╭────────╮ a rounded-14 panel with a hairline border (its shadow is painted by the
//         ╰────────╯ layer beneath the card's siblings).
void QorCard::paintContent(QPainter &p)
{
    const QorColors &col = c(this);
    // Hover always shows the strong border, over any custom border colour.
    const QColor border = hovered() ? col.borderStrong : m_borderColor.resolve(this, col.border);
    p.setPen(QPen(border, 1));
    p.setBrush(m_color.resolve(this, col.surface));
    // The half-pixel inset and radius of 13.5 keep the 1-pixel border crisp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5,
                      kCardRadius - 0.5);
}

// ---------------------------------------------------------------------------------------------

ListBox::ListBox(const QList<QWidget *> &rows, QWidget *parent)
    : QWidget(parent), m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(1, 1, 1, 1); // rows sit inside the border
    m_rows->setSpacing(1);                  // the gap is the divider
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    kitAccessible(this, KitRole::group, QString());
    // The caster is parented to the list box and is not kept in a member.
    new ShadowCaster(this, [this] {
        ShadowSpec spec;
        spec.radius = kCardRadius;
        if (!c(this).dark)
            spec.shadows = restShadows();
        return spec;
    });
    for (QWidget *row : rows)
        addRow(row);
}

void ListBox::addRow(QWidget *row)
{
    // Null rows are ignored.
    if (row)
        m_rows->addWidget(row);
}

void ListBox::clear()
{
    clearLayout(m_rows);
}

int ListBox::rowCount() const
{
    return m_rows->count();
}

// Walks up to the nearest ListBox ancestor, so a row nested in other widgets still finds it; with
// none both corners are 0. A top at y 1 or less gets the inner radius; QRect's bottom is top +
// height - 1, so a row at y 51 and 48 high in a 100-high box ends at 98, reaches height - 2 and
// rounds its bottom.
QPair<qreal, qreal> ListBox::cornerFor(const QWidget *row)
{
    const QWidget *box = row ? row->parentWidget() : nullptr;
    while (box && !qobject_cast<const ListBox *>(box))
        box = box->parentWidget();
    if (!box)
        return {0, 0};
    const QRect r(row->mapTo(box, QPoint(0, 0)), row->size());
    // One less than the card radius, so a row's tint fits inside the 1-pixel border.
    const qreal inner = kCardRadius - 1;
    return {r.top() <= 1 ? inner : 0, r.bottom() >= box->height() - 2 ? inner : 0};
}

// Sketch: ╭──────╮ surface panel, hairline between rows, border drawn last.
//         ├──────┤
//         ╰──────╯
void ListBox::paintEvent(QPaintEvent *)
{
    const QorColors &col = c(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(col.surface);
    p.drawRoundedRect(frame, kCardRadius - 0.5, kCardRadius - 0.5);

    // A divider in each 1-pixel gap between two visible rows.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QWidget *previous = nullptr;
    for (int i = 0; i < m_rows->count(); ++i) {
        const QWidget *w = m_rows->itemAt(i)->widget();
        // Hidden rows are skipped, so a divider only ever separates two visible rows.
        if (!w || w->isHidden())
            continue;
        if (previous)
            p.fillRect(QRect(1, previous->geometry().bottom() + 1, width() - 2, 1), col.border);
        previous = w;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(col.border, 1));
    p.setBrush(Qt::NoBrush);
    // Drawn after the dividers so their ends do not cover the border.
    p.drawRoundedRect(frame, kCardRadius - 0.5, kCardRadius - 0.5);
}

// ---------------------------------------------------------------------------------------------

Row2::Row2(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : Pressable(parent), m_body(new QVBoxLayout(this))
{
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setInertRole(KitRole::group);
    if (child)
        m_body->addWidget(child);
    setOnTap(std::move(onTap));
}

void Row2::setChild(QWidget *child)
{
    clearLayout(m_body);
    if (child)
        m_body->addWidget(child);
}

void Row2::paintContent(QPainter &p)
{
    // Only a hovered row paints anything; its content comes from the child.
    if (!hovered())
        return;
    const auto [top, bottom] = ListBox::cornerFor(this);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c(this).surfaceAlt, 0.5));
    // A row outside a ListBox, or in the middle of one, gets a plain rectangle.
    if (top == 0 && bottom == 0)
        p.drawRect(rect());
    else
        p.drawPath(roundedPath(QRectF(rect()), top, bottom));
}
