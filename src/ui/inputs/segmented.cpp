/*
 * Builds and paints the segmented control: SegmentedBase lays one Segment per face in a horizontal
 * row inside a painted track, and each Segment reports a tap back through the virtual
 * pressed(index), which the typed subclass turns into a value before calling select(). select()
 * checks the index against the segments and tells every segment whether it is the chosen one. A
 * selected segment paints its own surface fill and border, and refreshes its shadow caster so the
 * light-theme resting shadows follow the selection.
 */
#include "ui/inputs/segmented.h"

#include "ui/kit/icon.h"
#include "ui/kit/shadow.h"
#include "ui/kit/text.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kPadX = 12;
constexpr int kIcon = 16;
constexpr int kIconGap = 6;
constexpr qreal kRadius = 8;

// The resting shadows of a card, under the selected segment in the light theme.
const QList<BoxShadow> &restShadows()
{
    static const QList<BoxShadow> s{{QColor(0x1B, 0x1A, 0x17, 15), QPointF(0, 3), 12},
                                    {QColor(0x1B, 0x1A, 0x17, 8), QPointF(0, 1), 2}};
    return s;
}

// Sketch: ( [icon] Label ) radius 8; selected: surface fill, border, resting shadow.
class Segment : public Pressable
{
public:
    Segment(const SegmentedBase::Face &face, SegmentedOpts opts, std::function<void()> onTap,
            QWidget *parent)
        : Pressable(parent), m_face(face), m_opts(opts)
    {
        setRadius(kRadius);
        setSemanticLabel(face.label);
        setOnTap(std::move(onTap));
        // The caster calls this lambda to get the spec, so m_selected is only seen again when
        // refresh() is called, which setSelected does; a dark theme gets no shadow even when
        // selected.
        new ShadowCaster(this, [this] {
            ShadowSpec spec;
            spec.radius = kRadius;
            if (m_selected && !c(this).dark)
                spec.shadows = restShadows();
            return spec;
        });
    }

    void setSelected(bool selected)
    {
        // select() calls this on every segment at each press, so unchanged segments skip the
        // shadow refresh and the repaint.
        if (selected == m_selected)
            return;
        m_selected = selected;
        if (auto *caster = findChild<ShadowCaster *>())
            caster->refresh();
        update();
    }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override
    {
        // Measured at the selected weight, so selecting never widens a segment.
        qreal w = 2 * kPadX + textWidth(m_face.label, style(600));
        if (!m_face.icon.isEmpty())
            w += kIcon + kIconGap;
        // The height is the larger of the configured minimum and the bold line height, so a large
        // fontSize can make a segment taller than opts.height.
        const int h = qMax(m_opts.height, int(std::ceil(style(600).lineHeight())));
        return QSize(int(std::ceil(w)), h);
    }
    QSize minimumSizeHint() const override
    {
        // Room for the padding plus a 16-pixel sliver of text after the icon, or 24 pixels of text
        // without one: 24 + 24 = 48, or 24 + 16 + 6 + 16 = 62.
        const int w = 2 * kPadX + (m_face.icon.isEmpty() ? 24 : kIcon + kIconGap + 16);
        return QSize(w, sizeHint().height());
    }

protected:
    void paintContent(QPainter &p) override
    {
        const QorColors &col = c(this);
        if (m_selected) {
            p.setPen(QPen(col.border, 1));
            p.setBrush(col.surface);
            // The half-pixel inset puts the 1-pixel pen on whole pixels, and the radius shrinks by
            // the same half so the outer curve stays at kRadius.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5,
                              kRadius - 0.5);
        }
        const QColor ink = m_selected || hovered() ? col.ink : col.muted;
        const TextStyle st = style(m_selected ? 600 : 500);
        const qreal avail = width() - 2 * kPadX;
        const qreal iconW = m_face.icon.isEmpty() ? 0 : kIcon + kIconGap;
        // The text is capped at the space left after padding and icon, never negative, so a
        // squeezed segment clips its label inside the padding.
        const qreal textW = qMin(textWidth(m_face.label, st), qMax<qreal>(0, avail - iconW));
        // Icon and text are centred as one group; e.g. width 100, icon, text 40: avail 76, x = 12
        // + (76 − 22 − 40) / 2 = 19.
        qreal x = kPadX + qMax<qreal>(0, (avail - iconW - textW) / 2);
        if (!m_face.icon.isEmpty()) {
            paintIcon(p, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon), m_face.icon, kIcon,
                      ink);
            x += iconW;
        }
        paintLine(p, QRectF(x, 0, width() - kPadX - x, height()), m_face.label, st, ink);
    }

private:
    TextStyle style(int weight) const { return sans(m_opts.fontSize, {.w = weight}); }

    SegmentedBase::Face m_face;
    SegmentedOpts m_opts;
    bool m_selected = false;
};
} // namespace

SegmentedBase::SegmentedBase(const QList<Face> &faces, int selected, SegmentedOpts opts,
                             QWidget *parent)
    : QWidget(parent), m_selected(-1), m_opts(opts)
{
    // Without expand the control never grows past its preferred width.
    setSizePolicy(opts.expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3); // 1-pixel border and 2 pixels inside
    row->setSpacing(0);
    for (int i = 0; i < faces.size(); ++i) {
        // The index is captured by value, and pressed() dispatches to Segmented<T>, which maps it
        // to an item's value.
        auto *segment = new Segment(faces[i], opts, [this, i] { pressed(i); }, this);
        if (opts.expand) {
            // Equal shares whatever the labels' lengths.
            segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            row->addWidget(segment, 1);
        } else {
            segment->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            row->addWidget(segment);
        }
        m_segments << segment;
    }
    select(selected);
}

void SegmentedBase::select(int index)
{
    // Any index outside the segments, such as the −1 that indexIn gives for an unknown value,
    // selects nothing.
    m_selected = index >= 0 && index < m_segments.size() ? index : -1;
    for (int i = 0; i < m_segments.size(); ++i)
        static_cast<Segment *>(m_segments[i])->setSelected(i == m_selected);
}

// Sketch: a track in the alternate surface, 1-pixel border, radius 10.
void SegmentedBase::paintEvent(QPaintEvent *)
{
    const QorColors &col = c(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(col.border, 1));
    p.setBrush(col.surfaceAlt);
    // The 9.5 radius on the half-pixel inset gives the radius-10 outer edge described in the
    // header.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}
