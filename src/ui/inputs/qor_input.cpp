/*
 * A text input box: a QWidget that paints the rounded frame and an optional icon, and hosts one
 * editor (an InputLineEdit or an InputTextEdit, chosen by isMultiLine) plus an optional suffix
 * widget. buildEditor creates or replaces the editor, carrying over text, focus and tab position,
 * and routes the editor's focus and key events through this box's eventFilter. The hover and focus
 * flags feed refreshFrame, which gives target colours to FrameColors; its callback repaints and
 * passes the glow to FocusHalo. Edits go through userEdited, which strips breaks, runs the
 * formatters and reports a change only when the text differs from m_lastText.
 */
#include "ui/inputs/qor_input.h"

#include "ui/inputs/editors.h"
#include "ui/inputs/input_frame.h"
#include "ui/kit/icon.h"
#include "ui/kit/layout.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>

#include <cmath>

namespace {
// Box geometry in pixels. kPadY and kPadX pad the text inside the border. kIconLead is the gap
// before a kIcon-sized icon. kPadBesideIcon and kPadBeforeSuffix are the smaller text margins next
// to an icon or a suffix.
constexpr int kMinHeight = 44;
constexpr int kMinMultiHeight = 128;
constexpr int kPadY = 11;
constexpr int kPadX = 14;
constexpr int kPadBesideIcon = 8;
constexpr int kPadBeforeSuffix = 4;
constexpr int kIcon = 16;
constexpr int kIconLead = 12;
constexpr int kBorder = 1;

// The next widget Tab would reach after `from`.
QWidget *nextFocusable(QWidget *from)
{
    // The walk goes round the focus chain once, stopping on return to `from`. It skips widgets in
    // other windows, hidden or disabled ones, those without Tab focus and those with a focus
    // proxy, and returns null if none fits.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w->window() == from->window() && w->isVisible() && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    }
    return nullptr;
}
} // namespace

QorInput::QorInput(QorInputOpts opts, QWidget *parent) : QWidget(parent), m_opts(std::move(opts))
{
    setFocusPolicy(Qt::NoFocus); // the editor takes the focus, this box only watches it
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The clamps give 1 ≤ minLines ≤ maxLines; for example, min 0 and max 0 become 1 and 1, a
    // single-line box.
    m_opts.minLines = qMax(1, m_opts.minLines);
    m_opts.maxLines = qMax(m_opts.minLines, m_opts.maxLines);
    // The halo and frame exist before the editor, since buildEditor may reach refreshFrame through
    // setFlags.
    m_halo = new FocusHalo(this, InputLook::kRadius);
    m_frame = new FrameColors(this, [this] {
        update();
        m_halo->setColor(m_frame->glow());
    });
    buildEditor();
    // textStyle depends on isMd, so a breakpoint change reapplies fonts and margins.
    onBreakpoint(this, [this] { applyLook(); });
    refreshFrame();
}

QorInput::~QorInput() = default;

bool QorInput::isMultiLine() const
{
    // Obscured text is single-line whatever maxLines says, so setObscure may have to swap the
    // editor kind.
    return !m_opts.obscure && m_opts.maxLines > 1;
}

KeyboardType QorInput::keyboardType() const
{
    if (m_opts.keyboardType)
        return *m_opts.keyboardType;
    return isMultiLine() ? KeyboardType::multiline : KeyboardType::text;
}

QWidget *QorInput::editor() const
{
    // At most one of m_line and m_multi is set.
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_multi);
}

QLineEdit *QorInput::lineEdit() const
{
    return m_line;
}

QTextEdit *QorInput::textEdit() const
{
    return m_multi;
}

QString QorInput::text() const
{
    if (m_line)
        return m_line->text();
    return m_multi ? m_multi->toPlainText() : QString();
}

void QorInput::setText(const QString &text)
{
    if (m_line) {
        // The line editor gets the text without line breaks; m_lastText is then synced so the next
        // user edit compares against what the editor holds.
        m_line->setText(QString(text).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')));
        if (!m_line->hasFocus())
            m_line->setCursorPosition(0); // shows the start of a long text
    }
    else if (m_multi)
        m_multi->setPlain(text);
    m_lastText = this->text();
    updateGeometry();
}

void QorInput::buildEditor()
{
    QWidget *old = editor();
    // Text, focus and the widget before the old editor in the focus chain are read before it is
    // deleted. before is ignored when it is this box or the suffix.
    const QString text = old ? this->text() : QString();
    const bool hadFocus = old && old->hasFocus();
    QWidget *before = old ? old->previousInFocusChain() : nullptr;
    if (before == this || before == m_opts.suffix)
        before = nullptr;
    delete m_line;
    delete m_multi;
    m_line = nullptr;
    m_multi = nullptr;

    if (isMultiLine()) {
        m_multi = new InputTextEdit(this);
        m_multi->setHint(m_opts.hint);
        m_multi->setMaxLength(m_opts.maxLength.value_or(0));
        m_multi->setPlain(text);
        connect(m_multi, &InputTextEdit::edited, this, &QorInput::userEdited);
        // A multi-line box grows with its content: when the document size changes and the computed
        // height differs, the layout is asked again.
        connect(m_multi->document()->documentLayout(),
                &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
                    if (height() != boxHeight())
                        updateGeometry();
                });
    } else {
        m_line = new InputLineEdit(this);
        m_line->setPlaceholderText(m_opts.hint);
        m_line->setEchoMode(m_opts.obscure ? QLineEdit::Password : QLineEdit::Normal);
        // 32767 is QLineEdit's own default maximum, used when no limit is set.
        m_line->setMaxLength(m_opts.maxLength.value_or(32767));
        m_line->setText(text);
        connect(m_line, &QLineEdit::textEdited, this, &QorInput::userEdited);
        connect(m_line, &QLineEdit::returnPressed, this, &QorInput::submit);
    }
    QWidget *ed = editor();
    // The filter sees the editor's focus and key events; as focus proxy, the editor receives focus
    // given to the box.
    ed->installEventFilter(this);
    setFocusProxy(ed);
    m_lastText = this->text();
    applyHints();
    applyLook();
    // The accessible name falls back to the hint while no label is set.
    ed->setAccessibleName(m_label.isEmpty() ? m_opts.hint : m_label);
    ed->setAccessibleDescription(m_description);
    if (before)
        QWidget::setTabOrder(before, ed);
    if (m_opts.suffix)
        placeSuffix();
    ed->show();
    if (hadFocus)
        ed->setFocus(Qt::OtherFocusReason);
    // This brings the flags in line with the new editor's focus, which may have been restored just
    // above.
    setFlags(m_hovered, ed->hasFocus());
}

TextStyle QorInput::textStyle() const
{
    if (m_opts.mono)
        return mono(QColor(), 14, {.height = 1.625});
    // Sans text is 15 when isMd holds, else 16, with 1.625 line height when multi-line and 1.3
    // otherwise.
    return sans(isMd(this) ? 15 : 16, {.height = isMultiLine() ? 1.625 : 1.3});
}

void QorInput::applyLook()
{
    const TextStyle style = textStyle();
    // The icon lies outside the editor (layoutParts starts it after the icon), so beside an icon
    // the text margin shrinks to kPadBesideIcon; before a suffix it shrinks to kPadBeforeSuffix.
    const int left = m_opts.icon.isEmpty() ? kPadX : kPadBesideIcon;
    const int right = m_opts.suffix ? kPadBeforeSuffix : kPadX;
    if (m_line) {
        m_line->setFont(style.font);
        m_line->setTextMargins(left, 0, right, 0);
    } else if (m_multi) {
        m_multi->setLook(style, QMargins(left, kPadY, right, kPadY));
    }
    updateGeometry();
    layoutParts();
}

void QorInput::applyHints()
{
    // Hints are rebuilt from nothing on each call, so turning obscure off drops the hidden-text
    // hints.
    Qt::InputMethodHints hints;
    switch (keyboardType()) {
    case KeyboardType::email:
        hints |= Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
        break;
    case KeyboardType::url:
        hints |= Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase;
        break;
    case KeyboardType::number:
        hints |= Qt::ImhFormattedNumbersOnly;
        break;
    case KeyboardType::phone:
        hints |= Qt::ImhDialableCharactersOnly;
        break;
    case KeyboardType::multiline:
        hints |= Qt::ImhMultiLine;
        break;
    case KeyboardType::text:
        break;
    }
    for (const QString &hint : std::as_const(m_opts.autofill)) {
        if (hint == QLatin1String("password") || hint == QLatin1String("newPassword"))
            hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
        else if (hint == QLatin1String("email") || hint == QLatin1String("username"))
            hints |= Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin;
    }
    if (m_opts.obscure) // also no smart dashes or quotes: the text is taken as typed
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                 | Qt::ImhNoAutoUppercase;
    QWidget *ed = editor();
    ed->setInputMethodHints(hints);
    // Platform glue that knows about credential autofill reads the hints from here.
    ed->setProperty("autofillHints", m_opts.autofill);
    const Qt::EnterKeyType key = m_opts.action ? enterKeyOf(int(*m_opts.action))
                                               : Qt::EnterKeyDefault;
    if (m_line)
        m_line->setEnterKeyType(key);
    if (m_multi)
        m_multi->setEnterKeyType(key);
}

int QorInput::boxHeight() const
{
    // Single-line: line height plus padding and border, at least 44; for example, a line height of
    // 20.8 gives ceil(20.8 + 22 + 2) = 45. Multi-line: the line count comes from the content
    // height, clamped to minLines..maxLines, and the box is at least 128 tall. Example: line
    // height 26 and content 152 give (152 − 22) / 26 = 5 lines, so 5 × 26 + 24 = 154.
    const qreal lh = textStyle().lineHeight();
    if (!isMultiLine())
        return qMax(kMinHeight, int(std::ceil(lh + 2 * kPadY + 2 * kBorder)));
    int lines = m_opts.minLines;
    if (m_multi && lh > 0)
        lines = int(std::lround((m_multi->contentHeight() - 2 * kPadY) / lh));
    lines = qBound(m_opts.minLines, lines, m_opts.maxLines);
    return qMax(kMinMultiHeight, int(std::ceil(lines * lh + 2 * kPadY + 2 * kBorder)));
}

QSize QorInput::sizeHint() const
{
    // The width 240 is only a preference; the Expanding policy lets layouts widen it.
    return QSize(240, boxHeight());
}

QSize QorInput::minimumSizeHint() const
{
    // The minimum leaves room for 48 pixels of text plus padding, icon and suffix. Example: with
    // an icon and a 32-wide suffix, 28 + 48 + 12 + 16 + 32 = 136.
    int w = 2 * kPadX + 48;
    if (!m_opts.icon.isEmpty())
        w += kIconLead + kIcon;
    if (m_opts.suffix)
        w += m_opts.suffix->sizeHint().width();
    return QSize(w, boxHeight());
}

void QorInput::layoutParts()
{
    QWidget *ed = editor();
    if (!ed)
        return;
    // The editor fills the inside of the 1-pixel border, from after the icon to before the suffix.
    // Its text padding comes from its own margins (see applyLook), and its sizes are clamped at 0
    // for a tiny box.
    const int w = width();
    const int h = height();
    const bool multi = isMultiLine();
    const qreal lh = textStyle().lineHeight();
    int left = kBorder;
    if (!m_opts.icon.isEmpty())
        left += kIconLead + kIcon;
    int right = w - kBorder;
    if (m_opts.suffix) {
        const QSize s = m_opts.suffix->sizeHint();
        // Centred on the box, or on the first line of a multi-line field.
        const int y = multi ? qMax(kBorder, int(std::lround(kBorder + kPadY + lh / 2 - s.height() / 2.0)))
                            : (h - s.height()) / 2;
        m_opts.suffix->setGeometry(w - kBorder - s.width(), y, s.width(), s.height());
        right -= s.width();
    }
    ed->setGeometry(left, kBorder, qMax(0, right - left), qMax(0, h - 2 * kBorder));
}

void QorInput::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// Sketch:  ╭──────────────────────────────╮
//          │ ⌕  text being typed…      [◉] │   1-pixel border by state, radius 10
//          ╰──────────────────────────────╯   (the glow around it is the halo's)
void QorInput::paintEvent(QPaintEvent *)
{
    const QorColors &col = c(this);
    if (&col != m_seen) {
        // Another theme (a switch, or a pinned preview): its colours at once.
        m_seen = &col;
        m_frame->jump(InputLook::border(col, m_opts.error, m_focused, m_hovered),
                      InputLook::glow(m_opts.error, m_focused && isEnabled()));
    }
    QPainter p(this);
    const bool enabled = isEnabled();
    // A disabled box uses the surface fill and the plain border instead of the eased colour.
    InputLook::paintBox(p, rect(), enabled ? col.inputFill : col.surfaceAlt,
                        enabled ? m_frame->border() : col.border);
    if (!m_opts.icon.isEmpty()) {
        const qreal lh = textStyle().lineHeight();
        // The icon is centred on the first line of a multi-line box, else on the box height.
        const qreal y = isMultiLine() ? kBorder + kPadY + (lh - kIcon) / 2 : (height() - kIcon) / 2.0;
        paintIcon(p, QRectF(kBorder + kIconLead, y, kIcon, kIcon), m_opts.icon, kIcon, col.faint);
    }
}

void QorInput::refreshFrame()
{
    // The glow also needs the box to be enabled. The halo gets the colour shown now; later steps
    // of the ease reach it through the FrameColors callback.
    m_frame->setTarget(InputLook::border(c(this), m_opts.error, m_focused, m_hovered),
                       InputLook::glow(m_opts.error, m_focused && isEnabled()));
    m_halo->setColor(m_frame->glow());
    update();
}

void QorInput::setFlags(bool hovered, bool focused)
{
    // No change means no refresh, so repeated enter or focus events do not restart the ease.
    if (hovered == m_hovered && focused == m_focused)
        return;
    m_hovered = hovered;
    m_focused = focused;
    refreshFrame();
}

void QorInput::setPreviewState(bool hovered, bool focused)
{
    // Any true flag turns preview on, which stops enter, leave and focus events from changing the
    // flags. Both false ends the preview and restores the real hover and focus.
    m_preview = hovered || focused;
    const QWidget *ed = editor();
    setFlags(m_preview ? hovered : underMouse(), m_preview ? focused : ed && ed->hasFocus());
}

void QorInput::enterEvent(QEnterEvent *event)
{
    // A disabled box shows no hover.
    if (!m_preview && isEnabled())
        setFlags(true, m_focused);
    QWidget::enterEvent(event);
}

void QorInput::leaveEvent(QEvent *event)
{
    if (!m_preview)
        setFlags(false, m_focused);
    QWidget::leaveEvent(event);
}

void QorInput::mousePressEvent(QMouseEvent *event)
{
    // A press on the padding or the icon goes to the text.
    if (QWidget *ed = editor(); ed && isEnabled())
        ed->setFocus(Qt::MouseFocusReason);
    // The press is accepted so it does not propagate to the parent.
    event->accept();
}

void QorInput::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutParts();
    // Autofocus runs once per box, on the first show.
    if (m_opts.autofocus && !m_autofocusDone) {
        m_autofocusDone = true;
        // After whatever the showing code focuses (a sheet focuses its panel).
        QPointer<QWidget> ed = editor();
        // The editor is held by a QPointer, so an editor rebuilt before the timer fires is not
        // focused.
        QTimer::singleShot(0, this, [ed] {
            if (ed && ed->isVisible())
                ed->setFocus(Qt::OtherFocusReason);
        });
    }
}

void QorInput::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        // Outside preview, disabling clears hover and focus. refreshFrame then drops the glow
        // anyway, since the glow needs isEnabled.
        if (!isEnabled() && !m_preview)
            setFlags(false, false);
        refreshFrame();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        m_seen = nullptr; // a theme switch shows its colours at once (see paintEvent)
        if (m_line)
            m_line->syncColors();
        if (m_multi)
            m_multi->syncColors();
        update();
        break;
    default:
        break;
    }
}

bool QorInput::eventFilter(QObject *watched, QEvent *event)
{
    // Only events of the current editor count.
    if (watched == editor()) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!m_preview)
                setFlags(m_hovered, true);
            break;
        case QEvent::FocusOut:
            if (!m_preview)
                setFlags(m_hovered, false);
            break;
        case QEvent::KeyPress: {
            // In a multi-line field Enter is a line break; Ctrl+Enter submits.
            const auto *key = static_cast<QKeyEvent *>(event);
            if (m_multi && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & Qt::ControlModifier)) {
                submit();
                // Returning true consumes the key, so the editor inserts no line break.
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QorInput::userEdited(const QString &text)
{
    // m_formatting stops the re-set text below from re-entering through the editor's edit signal.
    if (m_formatting)
        return;
    QString kept = text;
    if (m_line) {
        // One line: pasted line breaks are dropped, so the text is what the field shows.
        static const QRegularExpression kBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
        kept.remove(kBreaks);
    }
    // The formatters run in order, each receiving the last accepted text and the current
    // candidate; null ones are skipped.
    for (const InputFormatter &format : std::as_const(m_opts.formatters))
        if (format)
            kept = format(m_lastText, kept);
    if (kept != text) {
        m_formatting = true;
        if (m_line) {
            // The cursor moves back by the number of characters removed and is clamped to the
            // text. Example: "12" typed to "12a" with the cursor at 3, and a formatter keeping
            // "12", gives 3 − 1 = 2.
            const int pos = m_line->cursorPosition() - (int(text.size()) - int(kept.size()));
            m_line->setText(kept);
            m_line->setCursorPosition(qBound(0, pos, int(kept.size())));
        } else if (m_multi) {
            const int pos = m_multi->textCursor().position() - (int(text.size()) - int(kept.size()));
            m_multi->setPlain(kept);
            QTextCursor cur = m_multi->textCursor();
            cur.setPosition(qBound(0, pos, int(m_multi->toPlainText().size())));
            m_multi->setTextCursor(cur);
        }
        m_formatting = false;
        // kept is re-read so it matches what the editor actually holds.
        kept = this->text();
    }
    if (m_multi && height() != boxHeight())
        updateGeometry();
    if (kept == m_lastText)
        return;
    m_lastText = kept;
    // onChanged may delete this box; the QPointer skips the signal then.
    QPointer<QorInput> self(this);
    if (m_opts.onChanged)
        m_opts.onChanged(kept);
    if (self)
        Q_EMIT changed(kept);
}

void QorInput::submit()
{
    // value is read before the callbacks, which may change or delete the box; each later step
    // checks the QPointers. With the next action and focus still in the editor, focus moves on as
    // with Tab.
    const QString value = text();
    QPointer<QorInput> self(this);
    QPointer<QWidget> ed = editor();
    if (m_opts.onSubmitted)
        m_opts.onSubmitted(value);
    if (!self)
        return;
    Q_EMIT submitted(value);
    if (!self || !ed)
        return;
    if (m_opts.action == InputAction::next && ed->hasFocus()) {
        if (QWidget *next = nextFocusable(ed))
            next->setFocus(Qt::TabFocusReason);
    }
}

void QorInput::setHint(const QString &hint)
{
    m_opts.hint = hint;
    if (m_line)
        m_line->setPlaceholderText(hint);
    if (m_multi)
        m_multi->setHint(hint);
    if (m_label.isEmpty())
        editor()->setAccessibleName(hint);
}

void QorInput::setError(bool error)
{
    if (error == m_opts.error)
        return;
    // The border and glow ease to or from the error colours.
    m_opts.error = error;
    refreshFrame();
}

void QorInput::setObscure(bool obscure)
{
    if (obscure == m_opts.obscure)
        return;
    const bool wasMulti = isMultiLine();
    m_opts.obscure = obscure;
    // When maxLines exceeds 1, obscure flips the editor kind, and buildEditor keeps the text.
    // Otherwise the box is single-line either way, so m_line is set and only the echo mode and
    // hints change.
    if (wasMulti != isMultiLine()) {
        buildEditor();
        return;
    }
    m_line->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    applyHints();
}

void QorInput::setMaxLength(std::optional<int> maxLength)
{
    m_opts.maxLength = maxLength;
    if (m_line)
        m_line->setMaxLength(maxLength.value_or(32767));
    if (m_multi)
        m_multi->setMaxLength(maxLength.value_or(0));
    // m_lastText is re-read because a lower limit may cut the line editor's text.
    m_lastText = text();
}

void QorInput::setSuffix(QWidget *suffix)
{
    if (suffix == m_opts.suffix)
        return;
    // The old suffix is deleted, so the box owns any suffix given to it.
    delete m_opts.suffix;
    m_opts.suffix = suffix;
    if (suffix)
        placeSuffix();
    applyLook();
}

void QorInput::placeSuffix()
{
    // Re-parented after the editor, so it also follows the editor in the focus chain (Qt keeps
    // the chain in the order of the children when a subtree moves to another parent).
    QWidget *suffix = m_opts.suffix;
    // Detaching first makes setParent a real move even when the suffix is already a child, which
    // puts it after the editor.
    if (suffix->parentWidget() == this)
        suffix->setParent(nullptr);
    suffix->setParent(this);
    QWidget::setTabOrder(editor(), suffix);
    suffix->show();
}

void QorInput::setOnChanged(std::function<void(const QString &)> fn)
{
    m_opts.onChanged = std::move(fn);
}

void QorInput::setOnSubmitted(std::function<void(const QString &)> fn)
{
    m_opts.onSubmitted = std::move(fn);
}

void QorInput::setLabel(const QString &label)
{
    m_label = label;
    // The name falls back to the hint when the label is empty, the same rule buildEditor and
    // setHint use.
    editor()->setAccessibleName(label.isEmpty() ? m_opts.hint : label);
}

void QorInput::setDescription(const QString &description)
{
    m_description = description;
    editor()->setAccessibleDescription(description);
}

QColor QorInput::borderColor() const
{
    // These return the current eased values, not the targets.
    return m_frame->border();
}

QColor QorInput::glowColor() const
{
    return m_frame->glow();
}
