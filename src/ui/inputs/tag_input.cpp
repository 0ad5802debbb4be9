/*
 * Edits a list of tags: a heading with a count/max counter, a box where tag pills flow ahead of a
 * one-line field, a help line, and a row of suggestion chips. Typed text becomes a tag on Enter,
 * when a comma, semicolon or newline is typed, or when the field loses the focus; Backspace in an
 * empty field drops the last tag. Each change made here goes through publish(), which rebuilds the
 * pills, the field's state and the suggestions before calling onChanged and emitting changed.
 * While isFull() holds, the field is disabled and no suggestions are shown. Focus is tracked by an
 * event filter on the field and eased into the box's border and glow through FrameColors and
 * FocusHalo.
 */
#include "ui/inputs/tag_input.h"

#include "core/l10n.h"
#include "core/utils.h"
#include "ui/inputs/editors.h"
#include "ui/inputs/input_frame.h"
#include "ui/kit/chips.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/icon.h"
#include "ui/kit/layout.h"
#include "ui/kit/pressable.h"
#include "ui/kit/text.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {
// matching() stops collecting once it has this many.
constexpr int kMaxSuggestions = 6;
constexpr int kGap = 6;
// kFieldMin and kFieldMax are TagField's minimum and preferred widths.
constexpr int kFieldMin = 128;
constexpr int kFieldMax = 260;

TextStyle tagStyle()
{
    // The style has no colour of its own; the ink is passed when painting (chipInk in TagPill).
    return mono(QColor(), 12, {.w = 500});
}

// Controls inside the tag input answer Tab but never take the focus from a click, so clicking
// a suggestion or a remove control leaves the field focused (and does not commit its text).
void keepClickFocus(Pressable *p)
{
    // Called again on each EnabledChange by the subclasses below, so the policy is set once a
    // control becomes interactive.
    if (p->isInteractive())
        p->setFocusPolicy(Qt::TabFocus);
}

// The × of a tag chip: a 24 × 20 box with a 12-pixel "x", faint (ink under the mouse).
class RemoveControl : public Pressable
{
public:
    RemoveControl(const QString &tag, std::function<void()> onTap, QWidget *parent)
        : Pressable(parent)
    {
        setRadius(6);
        setFixedSize(24, 20);
        // The localised text holds a "{t}" placeholder that is replaced by the tag, so each
        // control names the tag it removes.
        setSemanticLabel(t(QStringLiteral("tag.remove")).replace(QStringLiteral("{t}"), tag));
        setOnTap(std::move(onTap));
        keepClickFocus(this);
    }

protected:
    void paintContent(QPainter &p) override
    {
        const QorColors &col = c(this);
        paintIcon(p, rect(), QStringLiteral("x"), 12, hovered() ? col.ink : col.faint);
    }
    void changeEvent(QEvent *event) override
    {
        Pressable::changeEvent(event);
        // The base handling runs first; the focus policy is applied after it.
        if (event->type() == QEvent::EnabledChange)
            keepClickFocus(this);
    }
};

// Sketch: ( tag-name  × ) chip fill, 1-pixel border, radius 6, padding 8 left and 2 elsewhere.
class TagPill : public QWidget
{
public:
    TagPill(const QString &tag, std::function<void()> onRemove, QWidget *parent = nullptr)
        : QWidget(parent), m_tag(tag), m_remove(new RemoveControl(tag, std::move(onRemove), this))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        kitAccessible(this, KitRole::group, tag);
    }

    QString tag() const { return m_tag; }
    Pressable *remove() const { return m_remove; }

    QSize sizeHint() const override
    {
        const TextStyle style = tagStyle();
        // Width: 8 left padding, text width rounded up, the 24-pixel remove control, 2 right
        // padding; a text 40.3 wide gives 8 + 41 + 24 + 2 = 75.
        const int w = 8 + int(std::ceil(textWidth(m_tag, style))) + m_remove->width() + 2;
        // Height: the taller of the text line and the 20-pixel control, plus 2 above and below; a
        // 16-pixel line gives 24.
        const int h = 2 + qMax(int(std::ceil(style.lineHeight())), m_remove->height()) + 2;
        return QSize(w, h);
    }
    // With a fixed size policy and minimum equal to the hint, the pill is never squeezed below its
    // text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Right-aligned with 2 pixels of padding and centred vertically; paintEvent reads its x to
        // bound the text.
        m_remove->move(width() - 2 - m_remove->width(), (height() - m_remove->height()) / 2);
    }
    void paintEvent(QPaintEvent *) override
    {
        const QorColors &col = c(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(col.border, 1));
        p.setBrush(col.chipFill);
        // The half-pixel inset with radius 5.5 gives a 6-pixel outer corner.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
        // The tag text runs from the 8-pixel padding to the remove control's left edge and is
        // clipped there.
        const QRectF text(8, 0, m_remove->x() - 8, height());
        paintLine(p, text, m_tag, tagStyle(), col.chipInk);
    }

private:
    QString m_tag;
    RemoveControl *m_remove;
};

// A suggestion: "+ tag" as a mono chip (12, padding 8 × 2).
class SuggestionChip : public QorChip
{
public:
    SuggestionChip(const QString &suggestion, std::function<void()> onTap, QWidget *parent)
        : QorChip(QStringLiteral("+ ") + suggestion, std::move(onTap),
                  ChipOpts{.mono = true, .fontSize = 12, .padding = QMargins(8, 2, 8, 2)}, parent),
          m_suggestion(suggestion)
    {
        keepClickFocus(this);
    }
    QString suggestion() const { return m_suggestion; }

protected:
    void changeEvent(QEvent *event) override
    {
        QorChip::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            keepClickFocus(this);
    }

private:
    QString m_suggestion;
};

// The field inside the box: as wide as 260 when the line has room, never under 128.
class TagField : public InputLineEdit
{
public:
    using InputLineEdit::InputLineEdit;
    QSize sizeHint() const override
    {
        // The height comes from QLineEdit's own hint, so the font and text margins set on the
        // field count.
        return QSize(kFieldMax, QLineEdit::sizeHint().height());
    }
    QSize minimumSizeHint() const override
    {
        return QSize(kFieldMin, QLineEdit::sizeHint().height());
    }
};
} // namespace

// The box around chips and field: input fill, radius 10, the focus border and glow while the
// field has the focus, the strong border otherwise. A press on its empty part goes to the field.
class TagInput::Box : public QWidget
{
public:
    Box(TagInput *owner) : QWidget(owner), m_owner(owner)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QorColors &col = c(this);
        // A theme change shows up as a different colours object; refreshFrame then sets the border
        // target for the new theme. m_seen is cleared on PaletteChange so the next paint checks
        // again.
        if (&col != m_seen) {
            m_seen = &col;
            m_owner->refreshFrame();
        }
        QPainter p(this);
        const bool enabled = isEnabled();
        // A disabled box shows the alternate surface and plain border instead of the eased frame
        // border.
        InputLook::paintBox(p, rect(), enabled ? col.inputFill : col.surfaceAlt,
                            enabled ? m_owner->m_frame->border() : col.border);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A disabled field (a full list) is not focused, and the press is accepted either way so
        // it does not reach the parent.
        if (m_owner->m_field->isEnabled())
            m_owner->m_field->setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            m_seen = nullptr;
    }

private:
    TagInput *m_owner;
    const QorColors *m_seen = nullptr;
};

TagInput::TagInput(const QString &label, const QStringList &tags,
                   std::function<void(const QStringList &)> onChanged, int max,
                   const QStringList &suggestions, const QString &help, QWidget *parent)
    : QWidget(parent), m_label(label), m_tags(tags), m_onChanged(std::move(onChanged)),
      m_max(qMax(0, max)), m_suggestions(suggestions), m_help(help)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    head->addWidget(new Txt(label, sans(14, {.w = 600}), &QorColors::ink), 1);
    // The counter's text is filled in by rebuildChips.
    m_counter = new Txt(QString(), mono(QColor(), 12), &QorColors::faint);
    m_counter->setWrap(false);
    head->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(head);
    column->addSpacing(6);

    m_box = new Box(this);
    m_run = new FlowLayout(m_box, kGap, kGap);
    m_run->setLineAlignment(Qt::AlignVCenter);
    // 8 by 6 pixels of padding, each plus 1 for the border.
    m_run->setContentsMargins(8 + 1, 6 + 1, 8 + 1, 6 + 1);
    m_box->setMinimumHeight(44);
    m_field = new TagField(m_box);
    m_field->setTextMargins(4, 8, 4, 8);
    m_field->setAccessibleName(label);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, &TagInput::onTyped);
    // add() can publish, and onChanged may delete this widget, so the pointer is checked first;
    // the field is refocused only if it is still enabled, since adding a tag can fill the list and
    // disable it.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        QPointer<TagInput> self(this);
        add(m_field->text());
        if (self && m_field->isEnabled())
            m_field->setFocus(Qt::OtherFocusReason);
    });
    column->addWidget(m_box);

    column->addSpacing(6);
    m_helpLine = new Txt(helpText(), sans(12, {.height = 1.33}), &QorColors::faint);
    column->addWidget(m_helpLine);
    m_field->setAccessibleDescription(helpText());

    m_suggRow = new QWidget(this);
    auto *suggColumn = new QVBoxLayout(m_suggRow);
    suggColumn->setContentsMargins(0, 8, 0, 0);
    auto *suggHolder = new QWidget(m_suggRow);
    m_suggRun = new FlowLayout(suggHolder, kGap, kGap);
    m_suggRun->setLineAlignment(Qt::AlignVCenter);
    auto *suggTitle = new Txt(t(QStringLiteral("tag.sugg")), sans(12), &QorColors::faint);
    suggTitle->setWrap(false);
    m_suggRun->addWidget(suggTitle);
    suggColumn->addWidget(suggHolder);
    column->addWidget(m_suggRow);

    // Each eased step repaints the box and hands the current glow to the halo.
    m_frame = new FrameColors(m_box, [this] {
        m_box->update();
        m_halo->setColor(m_frame->glow());
    });
    m_halo = new FocusHalo(m_box, InputLook::kRadius);
    // 15 at the md breakpoint, 16 otherwise; also set directly below for the initial size.
    onBreakpoint(this, [this] { m_field->setFont(sans(isMd(this) ? 15 : 16).font); });
    m_field->setFont(sans(isMd(this) ? 15 : 16).font);

    // Pills, field state, suggestions and frame are all built once here; setTags and publish later
    // redo the first three.
    rebuildChips();
    refreshField();
    refreshSuggestions();
    refreshFrame();
}

TagInput::~TagInput() = default;

QLineEdit *TagInput::field() const
{
    return m_field;
}

QString TagInput::helpText() const
{
    // A help text given by the caller replaces the default plural text built from m_max.
    return m_help.isEmpty() ? L10n::i().tn(QStringLiteral("tag.help"), m_max) : m_help;
}

QString TagInput::counterText() const
{
    // For example "3/5": three tags of at most five.
    return QStringLiteral("%1/%2").arg(m_tags.size()).arg(m_max);
}

QStringList TagInput::matching() const
{
    // The typed text is normalised like added tags; an empty field matches every suggestion, since
    // QString::contains of an empty string is true.
    const QString typed = normTag(m_field->text());
    QStringList out;
    for (const QString &s : m_suggestions) {
        if (out.size() >= kMaxSuggestions)
            break;
        // Tags already in the list are skipped, and the order of m_suggestions is kept.
        if (!m_tags.contains(s) && s.contains(typed))
            out << s;
    }
    return out;
}

QStringList TagInput::shownSuggestions() const
{
    return m_shown;
}

QorChip *TagInput::suggestionChip(const QString &suggestion) const
{
    for (QorChip *chip : m_suggChips)
        if (static_cast<SuggestionChip *>(chip)->suggestion() == suggestion)
            return chip;
    return nullptr;
}

Pressable *TagInput::removeControl(const QString &tag) const
{
    for (QWidget *w : m_chips) {
        auto *pill = static_cast<TagPill *>(w);
        if (pill->tag() == tag)
            return pill->remove();
    }
    return nullptr;
}

void TagInput::setTags(const QStringList &tags)
{
    // An equal list is ignored; unlike publish, setTags never calls onChanged or emits changed.
    if (tags == m_tags)
        return;
    m_tags = tags;
    rebuildChips();
    refreshField();
    refreshSuggestions();
}

void TagInput::publish(const QStringList &tags)
{
    m_tags = tags;
    rebuildChips();
    refreshField();
    refreshSuggestions();
    // onChanged may delete this widget, so the pointer is checked before emitting.
    QPointer<TagInput> self(this);
    if (m_onChanged)
        m_onChanged(tags);
    if (self)
        Q_EMIT changed(tags);
}

void TagInput::add(const QString &text)
{
    const QString tag = normTag(text);
    // The field is cleared even when the tag is rejected (empty, full list or duplicate), and the
    // suggestions are refreshed for the now-empty text.
    m_field->clear();
    if (tag.isEmpty() || isFull() || m_tags.contains(tag)) {
        refreshSuggestions();
        return;
    }
    publish(m_tags + QStringList{tag});
}

void TagInput::removeTag(const QString &tag)
{
    // Removed from the keyboard, the focus goes on to the field rather than nowhere.
    const QWidget *focus = QApplication::focusWidget();
    // The focus is on a remove control: inside the box but not the field. A click does not focus
    // these controls (TabFocus only), so this means the keyboard.
    const bool keyboard = focus && m_box->isAncestorOf(focus) && focus != m_field;
    QStringList next = m_tags;
    next.removeAll(tag);
    QPointer<TagInput> self(this);
    // publish rebuilds the pills and deletes the focused remove control, so without the step below
    // the focus would be lost.
    publish(next);
    if (self && keyboard && m_field->isEnabled())
        m_field->setFocus(Qt::TabFocusReason);
}

void TagInput::onTyped(const QString &text)
{
    // For "a,b;c", "a" and "b" become tags if non-empty, new and under m_max, and "c" stays in the
    // field as the unfinished piece.
    static const QRegularExpression kSplit(QStringLiteral("[,\\n;]"));
    const QStringList pieces = text.split(kSplit);
    if (pieces.size() == 1) {
        refreshSuggestions();
        return;
    }
    QStringList next = m_tags;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString tag = normTag(pieces[i]);
        // Checked per piece, so pasting a long list never goes past m_max; the extra pieces are
        // dropped.
        if (tag.isEmpty() || next.contains(tag) || next.size() >= m_max)
            continue;
        next << tag;
    }
    // setText does not emit textEdited, so this does not call onTyped again.
    m_field->setText(pieces.last()); // the cursor goes to its end
    if (next != m_tags)
        publish(next);
    else
        refreshSuggestions();
}

void TagInput::rebuildChips()
{
    // Keep the field (and its focus and text); replace the chips in front of it.
    while (QLayoutItem *item = m_run->takeAt(0))
        delete item;
    for (QWidget *old : std::as_const(m_chips)) {
        old->hide();
        old->deleteLater(); // may be the sender of the tap that got us here
    }
    m_chips.clear();
    for (const QString &tag : std::as_const(m_tags)) {
        auto *pill = new TagPill(tag, [this, tag] { removeTag(tag); }, m_box);
        m_run->addWidget(pill);
        // The pill is created under a box that may already be visible, so it is shown explicitly.
        pill->show();
        m_chips << pill;
    }
    m_run->addWidget(m_field);
    m_counter->setText(counterText());
    fixTabOrder();
}

void TagInput::refreshField()
{
    const bool full = isFull();
    QString hint;
    // A full list shows its own hint, an empty list the add hint, and a list in between shows
    // none.
    if (full)
        hint = t(QStringLiteral("tag.max"));
    else if (m_tags.isEmpty())
        hint = t(QStringLiteral("tag.add"));
    m_field->setPlaceholderText(hint);
    // Disabling the field stops typing and Enter from adding past the limit.
    m_field->setEnabled(!full);
    m_box->update();
}

void TagInput::refreshSuggestions()
{
    const QStringList shown = isFull() ? QStringList() : matching();
    // Chips are recreated only when the matches or their count changed, so a chip that holds the
    // focus is not deleted needlessly.
    if (shown != m_shown || m_suggChips.size() != shown.size()) {
        for (QorChip *old : std::as_const(m_suggChips)) {
            m_suggRun->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        m_suggChips.clear();
        m_shown = shown;
        for (const QString &s : shown) {
            // The list is checked again at tap time, since it may have filled after the chip was
            // built.
            auto *chip = new SuggestionChip(s, [this, s] {
                if (isFull())
                    return;
                add(s);
            }, m_suggRun->parentWidget());
            m_suggRun->addWidget(chip);
            chip->show();
            m_suggChips << chip;
        }
        fixTabOrder();
    }
    // The row takes no space while there is nothing to suggest.
    setCollapsed(m_suggRow, m_shown.isEmpty());
}

void TagInput::fixTabOrder()
{
    // Chips' remove controls, the field, then the suggestions, anchored on the box so the run
    // keeps its place in the page's order even when its widgets are new.
    QWidget *prev = m_box;
    for (QWidget *w : std::as_const(m_chips)) {
        QWidget *remove = static_cast<TagPill *>(w)->remove();
        QWidget::setTabOrder(prev, remove);
        prev = remove;
    }
    QWidget::setTabOrder(prev, m_field);
    prev = m_field;
    for (QorChip *chip : std::as_const(m_suggChips)) {
        QWidget::setTabOrder(prev, chip);
        prev = chip;
    }
}

void TagInput::setPreviewFocused(bool focused)
{
    m_preview = focused;
    // Turning the preview off keeps the frame focused if the field really has the focus.
    m_focused = focused || m_field->hasFocus();
    refreshFrame();
}

void TagInput::refreshFrame()
{
    // A disabled widget always shows the unfocused frame.
    const bool focused = m_focused && isEnabled();
    m_frame->setTarget(InputLook::border(c(this), false, focused, false),
                       InputLook::glow(false, focused));
    m_halo->setColor(m_frame->glow());
    m_box->update();
}

bool TagInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Backspace in an empty field removes the last tag; the key is consumed even when there
        // are no tags.
        if (key->key() == Qt::Key_Backspace && m_field->text().isEmpty()) {
            if (!m_tags.isEmpty())
                publish(m_tags.mid(0, m_tags.size() - 1));
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        m_focused = true;
        refreshFrame();
        break;
    case QEvent::FocusOut: {
        // The frame falls back to the preview state, so a gallery preview stays focused.
        m_focused = m_preview;
        refreshFrame();
        // Leaving the field commits its text; a menu or another window taking the focus for a
        // moment is not leaving.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
            && !m_field->text().isEmpty())
            add(m_field->text());
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TagInput::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        refreshField(); // a full list keeps its field disabled
        refreshFrame();
    }
}
