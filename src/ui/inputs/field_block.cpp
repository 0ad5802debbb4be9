/*
 * Lays out a labelled form field as one column: a painted head row with label, note and counter,
 * then the child, then an error row and a help row. The nested Head reads its text straight from
 * its owner's m_label and m_opts, so each setter that touches the head only asks it to re-measure
 * and repaint. Help and error go through refreshBelow, which sets both lines, collapses the rows
 * that must not show and calls describeChild. describeChild gives the child the label as its
 * accessible name and the visible line as its description.
 */
#include "ui/inputs/field_block.h"

#include "core/theme.h"
#include "ui/inputs/qor_input.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/layout.h"
#include "ui/kit/text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
TextStyle labelStyle()
{
    return sans(14, {.w = 600});
}
TextStyle noteStyle()
{
    return sans(14);
}
TextStyle counterStyle()
{
    // The colour is left empty because paintEvent sets the pen from counterColor.
    return mono(QColor(), 12, {.ls = 0});
}

// A line under the field, 6 pixels below it.
QWidget *below(Txt *line)
{
    // The 6-pixel gap is the row's own top margin rather than column spacing, so it belongs to the
    // row and goes wherever the row goes.
    auto *row = new QWidget;
    auto *v = new QVBoxLayout(row);
    v->setContentsMargins(0, 6, 0, 0);
    v->addWidget(line);
    return row;
}
} // namespace

// Sketch:  Label  (note)                     9/150 · min 10
//          └ one baseline ───────────────────────────────┘
class FieldBlock::Head : public QWidget
{
public:
    // The fixed vertical policy keeps the head at the metrics height. Presses pass through to the
    // widgets beneath it.
    explicit Head(FieldBlock *owner) : QWidget(owner), m_owner(owner)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override
    {
        // The natural width is label + note + a 16-pixel gap + counter, the same gap paintEvent
        // leaves before the counter. The gap is counted even without a counter. Example: widths
        // 40, 60 and 50.3 give ceil(166.3) = 167.
        const qreal w = textWidth(m_owner->m_label, labelStyle()) + textWidth(note(), noteStyle())
                        + 16 + textWidth(m_owner->counterText(), counterStyle());
        return QSize(int(std::ceil(w)), metrics().height);
    }
    // The minimum width is 0 because paintEvent elides the label and note to whatever width the
    // layout gives.
    QSize minimumSizeHint() const override { return QSize(0, metrics().height); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QorColors &col = c(this);
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The counter is right-aligned first; `right` then marks where the label and note must
        // end, 16 pixels left of the counter.
        const Metrics m = metrics();
        qreal right = width();
        const QString counter = m_owner->counterText();
        if (!counter.isEmpty()) {
            const qreal cw = textWidth(counter, counterStyle());
            p.setFont(counterStyle().font);
            p.setPen(m_owner->counterColor());
            p.drawText(QPointF(right - cw, m.baseline), counter);
            right -= cw + 16;
        }
        // The label keeps its room first; the note is shortened before it.
        const QFontMetricsF lf(labelStyle().font);
        // The width is clamped at 0, so a counter wider than the head leaves an empty label rather
        // than a negative width.
        const QString label = lf.elidedText(m_owner->m_label, Qt::ElideRight, qMax<qreal>(0, right));
        p.setFont(labelStyle().font);
        p.setPen(col.ink);
        p.drawText(QPointF(0, m.baseline), label);
        // The note starts where the drawn label ends. It is drawn only while room remains, and it
        // gets the rest, right - x.
        const qreal x = lf.horizontalAdvance(label);
        if (!note().isEmpty() && x < right) {
            const QFontMetricsF nf(noteStyle().font);
            p.setFont(noteStyle().font);
            p.setPen(col.faint);
            p.drawText(QPointF(x, m.baseline), nf.elidedText(note(), Qt::ElideRight, right - x));
        }
    }

private:
    struct Metrics
    {
        qreal baseline;
        int height;
    };
    // Label and counter share one baseline at the larger ascent; the height is the larger ascent
    // plus the larger descent, rounded up. Example: ascents 13.2 and 11.0 with descents 3.4 and
    // 3.1 give baseline 13.2 and height ceil(16.6) = 17.
    Metrics metrics() const
    {
        const QFontMetricsF lf(labelStyle().font);
        const QFontMetricsF cf(counterStyle().font);
        const qreal ascent = qMax(lf.ascent(), cf.ascent());
        const qreal descent = qMax(lf.descent(), cf.descent());
        return {ascent, int(std::ceil(ascent + descent))};
    }
    // An empty note yields an empty string, which paintEvent skips. Otherwise two leading spaces
    // set it apart from the label.
    QString note() const
    {
        return m_owner->m_opts.note.isEmpty()
                   ? QString()
                   : QStringLiteral("  (") + m_owner->m_opts.note + QLatin1Char(')');
    }

    // The FieldBlock is also the Qt parent, so the owner outlives the head.
    FieldBlock *m_owner;
};

// Steps run in order: head, 6-pixel spacing, child (left out when null), error row, help row, top
// to bottom. refreshBelow runs last, so each row starts shown or collapsed as opts say and the
// child is described.
FieldBlock::FieldBlock(const QString &label, QWidget *child, FieldBlockOpts opts, QWidget *parent)
    : QWidget(parent), m_label(label), m_opts(std::move(opts)), m_child(child)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_head = new Head(this);
    column->addWidget(m_head);
    column->addSpacing(6);
    if (m_child)
        column->addWidget(m_child);
    m_errorLine = new Txt(QString(), sans(12, {.height = 1.33, .w = 500}),
                          ColorSpec::themed(QColor(0xB9, 0x1C, 0x1C), QColor(0xF8, 0x71, 0x71)));
    m_errorRow = below(m_errorLine);
    column->addWidget(m_errorRow);
    m_helpLine = new Txt(QString(), sans(12, {.height = 1.33}), &QorColors::faint);
    m_helpRow = below(m_helpLine);
    column->addWidget(m_helpRow);
    kitAccessible(m_head, KitRole::text, label);
    refreshBelow();
}

// updateGeometry is needed because the label width enters the head's sizeHint. describeChild
// renames the child.
void FieldBlock::setLabel(const QString &label)
{
    m_label = label;
    kitAccessible(m_head, KitRole::text, label);
    m_head->updateGeometry();
    m_head->update();
    describeChild();
}

// Only the head shows the note; describeChild never reads it, so no accessible update is needed.
void FieldBlock::setNote(const QString &note)
{
    m_opts.note = note;
    m_head->updateGeometry();
    m_head->update();
}

void FieldBlock::setHelp(const QString &help)
{
    m_opts.help = help;
    refreshBelow();
}

void FieldBlock::setError(const QString &error)
{
    m_opts.error = error;
    refreshBelow();
}

// nullopt removes the counter, which counterText then reports as empty text.
void FieldBlock::setCounter(std::optional<FieldCounter> counter)
{
    m_opts.counter = counter;
    m_head->updateGeometry();
    m_head->update();
}

bool FieldBlock::showsError() const
{
    return !m_opts.error.isEmpty();
}

// The error wins: help shows only with no error, so the two rows are never visible together.
bool FieldBlock::showsHelp() const
{
    return m_opts.error.isEmpty() && !m_opts.help.isEmpty();
}

// Example: n 9, max 150, min 10 gives "9/150 · min 10"; without a min it gives "9/150". A min of 0
// still shows, since only its presence is tested.
QString FieldBlock::counterText() const
{
    if (!m_opts.counter)
        return QString();
    const FieldCounter &k = *m_opts.counter;
    QString text = QStringLiteral("%1/%2").arg(k.n).arg(k.max);
    if (k.min)
        text += QStringLiteral(" · min %1").arg(*k.min);
    return text;
}

QColor FieldBlock::counterColor() const
{
    const QorColors &col = c(this);
    // The warning ink applies only while a minimum is set and n is below it. Example: 9 against
    // min 10 warns; at 10 the counter turns faint.
    if (m_opts.counter && m_opts.counter->min && m_opts.counter->n < *m_opts.counter->min)
        return col.warnInk;
    return col.faint;
}

void FieldBlock::refreshBelow()
{
    // Both texts are set even when their row will be hidden.
    m_errorLine->setText(m_opts.error);
    m_helpLine->setText(m_opts.help);
    setCollapsed(m_errorRow, !showsError());
    setCollapsed(m_helpRow, !showsHelp());
    describeChild();
}

// The description is the error if there is one, else the help, else empty. A QorInput gets label
// and description through its own setters. Any other child is renamed only if it had no name or
// was named here before, as marked by _fieldNamed, so a name it set itself is kept.
void FieldBlock::describeChild()
{
    if (!m_child)
        return;
    const QString line = showsError() ? m_opts.error : (showsHelp() ? m_opts.help : QString());
    if (auto *input = qobject_cast<QorInput *>(m_child)) {
        input->setLabel(m_label);
        input->setDescription(line);
        return;
    }
    if (m_child->accessibleName().isEmpty() || m_child->property("_fieldNamed").toBool()) {
        m_child->setAccessibleName(m_label);
        m_child->setProperty("_fieldNamed", true);
    }
    m_child->setAccessibleDescription(line);
}

void FieldBlock::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The head paints with theme colours read at paint time, so a palette change only needs a
    // repaint.
    if (event->type() == QEvent::PaletteChange)
        m_head->update();
}
