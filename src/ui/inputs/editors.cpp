/*
 * Implements the frameless editors: a shared proxy style swaps the password character and hides
 * Qt's own caret, and CaretBlink flips an on/off flag on a timer while its editor has focus. Each
 * editor's paintEvent first brings its palette in line with the colours c() gives for it, then
 * lets Qt paint, then fills its own caret rectangle in the focus colour. InputTextEdit also sets
 * line height and padding through document formats under the m_programmatic guard. It records
 * where each user insertion ends and trims anything over maxLength before emitting edited. The
 * cached m_colors pointer is cleared on parent or theme change, so the next paint reapplies the
 * palette.
 */
#include "ui/inputs/editors.h"

#include "ui/kit/text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {
// Width in pixels of the painted caret in both editors.
constexpr qreal kCaretWidth = 2;

// The platform style with two changes for our editors: "•" as the password character, and no
// caret of its own (it would be drawn inverted over the background, in no theme colour).
class InputStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        // A width of 0 makes the stock editor draw no caret; each paintEvent draws one instead.
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// One style object for all editors, created on first use and parented to the application; the
// QPointer goes null if it is ever deleted, so a later call builds a new one.
QStyle *inputStyle()
{
    static QPointer<InputStyle> style;
    if (!style) {
        style = new InputStyle;
        style->setParent(qApp);
    }
    return style;
}

// Plain text as the editors store it: line breaks as "\n".
QString plainOf(QString text)
{
    // CRLF is replaced first so it becomes a single "\n"; replacing lone "\r" first would turn it
    // into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
} // namespace

// The filter sits on `editor` because its focus events arrive there, while blinks repaint
// `canvas`; the object is parented to the editor and dies with it.
CaretBlink::CaretBlink(QWidget *editor, QWidget *canvas)
    : QObject(editor), m_editor(canvas ? canvas : editor), m_timer(new QTimer(this))
{
    editor->installEventFilter(this);
    // Each tick flips visibility and asks for a repaint, during which caretRect reads isOn().
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_on = !m_on;
        m_editor->update();
    });
}

bool CaretBlink::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        restart();
    else if (event->type() == QEvent::FocusOut)
        stop();
    // Returning false lets the editor handle its focus events as usual.
    return false;
}

void CaretBlink::restart()
{
    m_on = true;
    // The flash time is a full on/off cycle, so the flag toggles every half: 1000 ms gives a
    // toggle every 500 ms. Zero or less leaves the caret on without blinking.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0)
        m_timer->start(flash / 2);
    else
        m_timer->stop();
    m_editor->update();
}

void CaretBlink::stop()
{
    m_timer->stop();
    m_on = false;
    m_editor->update();
}

// Maps 0, 1 and 2 to Next, Done and Search; any other value keeps the platform's default key.
Qt::EnterKeyType enterKeyOf(int action)
{
    switch (action) {
    case 0:
        return Qt::EnterKeyNext;
    case 1:
        return Qt::EnterKeyDone;
    case 2:
        return Qt::EnterKeySearch;
    default:
        return Qt::EnterKeyDefault;
    }
}

void applyEditorPalette(QWidget *editor, const QorColors &col)
{
    QPalette p = editor->palette();
    const QColor none(Qt::transparent);
    // Background roles are transparent in every group so the box painted by the surrounding input
    // shows through.
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, none);
        p.setColor(g, QPalette::Window, none);
        p.setColor(g, QPalette::Button, none);
    }
    // The Disabled group is set apart below with faint colours, so only Active and Inactive get
    // ink.
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Text, col.ink);
        p.setColor(g, QPalette::WindowText, col.ink);
        p.setColor(g, QPalette::PlaceholderText, col.faint);
        p.setColor(g, QPalette::Highlight, QorFixed::selection());
        p.setColor(g, QPalette::HighlightedText, col.ink);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, col.faint);
    p.setColor(QPalette::Disabled, QPalette::WindowText, col.faint);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, withAlpha(col.faint, 0.75));
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(col.faint, 0.35));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, col.faint);
    editor->setPalette(p);
}

// ---------------------------------------------------------------------------------------------

InputLineEdit::InputLineEdit(QWidget *parent) : QLineEdit(parent), m_caret(new CaretBlink(this))
{
    setStyle(inputStyle());
    setFrame(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Moving the cursor or typing shows the caret at once and restarts the blink, only while
    // focused so an unfocused field never starts blinking.
    connect(this, &QLineEdit::cursorPositionChanged, m_caret, [this] {
        if (hasFocus())
            m_caret->restart();
    });
    connect(this, &QLineEdit::textChanged, m_caret, [this] {
        if (hasFocus())
            m_caret->restart();
    });
}

// Compares pointers, not colours: the palette is rebuilt only when c(editor) yields a different
// colour set than the one cached in `applied`, which is updated in place.
void syncEditorPalette(QWidget *editor, const QorColors *&applied)
{
    const QorColors *now = &c(editor);
    if (now == applied)
        return;
    applied = now;
    applyEditorPalette(editor, *now);
}

void InputLineEdit::syncColors()
{
    syncEditorPalette(this, m_colors);
}

QRectF InputLineEdit::caretRect() const
{
    // An empty rect tells paintEvent to draw nothing.
    if (!hasFocus() || !m_caret->isOn() || isReadOnly() || !isEnabled() || hasSelectedText())
        return QRectF();
    // cursorRect() is a box around the insertion point, centred on it.
    const QRect around = cursorRect();
    const QFontMetricsF fm(font());
    // One font line tall, capped at the widget height, and centred vertically by the y below.
    const qreal h = qMin<qreal>(fm.height(), height());
    // Centres the bar on the insertion point: a centre at x 40 gives 40.5 - 1 = 39.5, a bar from
    // 39.5 to 41.5.
    const qreal x = around.center().x() + 0.5 - kCaretWidth / 2;
    return QRectF(x, (height() - h) / 2, kCaretWidth, h);
}

void InputLineEdit::paintEvent(QPaintEvent *event)
{
    // Synced before the base paint so the text itself is drawn in the current theme's palette.
    syncColors();
    QLineEdit::paintEvent(event);
    const QRectF caret = caretRect();
    if (caret.isEmpty())
        return;
    QPainter p(this);
    p.fillRect(caret, c(this).focus);
}

void InputLineEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::ThemeChange)
        m_colors = nullptr; // the pinned theme may differ in the new place
}

QVariant InputLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Only an explicitly set type overrides what QLineEdit reports.
    if (query == Qt::ImEnterKeyType && m_enterKey != Qt::EnterKeyDefault)
        return int(m_enterKey);
    return QLineEdit::inputMethodQuery(query);
}

// ---------------------------------------------------------------------------------------------

InputTextEdit::InputTextEdit(QWidget *parent)
    : QTextEdit(parent), m_caret(new CaretBlink(this, viewport()))
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Hides the stock caret; paintEvent draws one on the viewport instead.
    setCursorWidth(0);
    setTabChangesFocus(true); // keyboard users leave the field with Tab
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No document margin, so the padding set in applyFormats is the only inset.
    document()->setDocumentMargin(0);
    // onContentsChange records where each user insertion ends, which onTextChanged reads to know
    // what to trim.
    connect(document(), &QTextDocument::contentsChange, this, &InputTextEdit::onContentsChange);
    connect(this, &QTextEdit::textChanged, this, &InputTextEdit::onTextChanged);
    connect(this, &QTextEdit::cursorPositionChanged, m_caret, [this] {
        if (hasFocus())
            m_caret->restart();
    });
}

void InputTextEdit::setLook(const TextStyle &style, const QMargins &padding)
{
    m_style = style;
    m_padding = padding;
    setFont(style.font);
    document()->setDefaultFont(style.font);
    // Runs last because it reads the new font and line height.
    applyFormats();
}

qreal InputTextEdit::lineBox() const
{
    return m_style.lineHeight();
}

void InputTextEdit::applyFormats()
{
    // Layout attributes only: kept out of the undo history (which this clears).
    const bool undo = document()->isUndoRedoEnabled();
    // Keeps onContentsChange and onTextChanged from treating the format change as user input.
    m_programmatic = true;
    document()->setUndoRedoEnabled(false);
    const qreal box = lineBox();
    const qreal natural = QFontMetricsF(font()).height();
    // Lines are laid top-aligned in their box; half the leading above the first line keeps the
    // text centred in its line as the text styles draw it.
    const qreal half = qMax<qreal>(0, (box - natural) / 2);
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setTopMargin(m_padding.top() + half);
    frame.setBottomMargin(qMax<qreal>(0, m_padding.bottom() - half));
    frame.setLeftMargin(m_padding.left());
    frame.setRightMargin(m_padding.right());
    document()->rootFrame()->setFrameFormat(frame);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat block;
    // FixedHeight makes every line exactly one box tall, whatever its font.
    block.setLineHeight(box, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(block);
    document()->setUndoRedoEnabled(undo);
    m_programmatic = false;
}

void InputTextEdit::setMaxLength(int maxLength)
{
    // A negative limit becomes 0 (none); a limit shorter than the current text trims it at once
    // through setPlain.
    m_maxLength = qMax(0, maxLength);
    if (m_maxLength > 0 && toPlainText().size() > m_maxLength)
        setPlain(toPlainText().left(m_maxLength));
}

void InputTextEdit::setPlain(const QString &text)
{
    QString plain = plainOf(text);
    if (m_maxLength > 0)
        plain.truncate(m_maxLength);
    // Unchanged text returns early, so the cursor and undo history stay as they are.
    if (plain == toPlainText())
        return;
    m_programmatic = true;
    setPlainText(plain);
    m_programmatic = false;
    // Set here because onTextChanged returns early while m_programmatic is on; the next user edit
    // compares against this text.
    m_lastText = plain;
    // Reapplied so the blocks created by setPlainText get the fixed line height too.
    applyFormats();
    moveCursor(QTextCursor::End);
}

qreal InputTextEdit::contentHeight() const
{
    return document()->size().height();
}

void InputTextEdit::onContentsChange(int position, int removed, int added)
{
    Q_UNUSED(removed);
    // position + added is the offset just past the inserted text.
    if (!m_programmatic)
        m_insertEnd = position + added;
}

void InputTextEdit::onTextChanged()
{
    if (m_programmatic)
        return;
    // The limit is applied once the document has settled: trim the end of what was inserted.
    const int over = m_maxLength > 0 ? document()->characterCount() - 1 - m_maxLength : 0;
    if (over > 0) {
        const int end = qBound(0, m_insertEnd, document()->characterCount() - 1);
        const int start = qMax(0, end - over);
        m_programmatic = true;
        QTextCursor cur = textCursor();
        // Joined to the user's edit block so a single undo reverts the insertion and the trim
        // together.
        cur.joinPreviousEditBlock();
        cur.setPosition(start);
        cur.setPosition(end, QTextCursor::KeepAnchor);
        cur.removeSelectedText();
        cur.endEditBlock();
        setTextCursor(cur);
        m_programmatic = false;
    }
    const QString text = toPlainText();
    if (text == m_lastText)
        return; // a change of layout attributes, not of the text
    m_lastText = text;
    Q_EMIT edited(text);
}

bool InputTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // Only sources with text are accepted, so data offering nothing but rich or other formats is
    // refused.
    return source->hasText();
}

void InputTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    QString text = plainOf(source->text());
    QTextCursor cur = textCursor();
    if (m_maxLength > 0) {
        // The selection is replaced by the paste, so it does not count: a limit of 20 with 15
        // characters and 5 selected keeps 10 and lets at most 10 in.
        const int kept = document()->characterCount() - 1 - (cur.selectionEnd() - cur.selectionStart());
        text.truncate(qMax(0, m_maxLength - kept));
    }
    // Inserted as text, so new lines take the current line format and nothing rich comes in.
    cur.insertText(text);
    setTextCursor(cur);
    ensureCursorVisible();
}

void InputTextEdit::syncColors()
{
    syncEditorPalette(this, m_colors);
}

QRectF InputTextEdit::caretRect() const
{
    if (!hasFocus() || !m_caret->isOn() || isReadOnly() || !isEnabled()
        || textCursor().hasSelection())
        return QRectF();
    const QRect line = cursorRect();
    const QFontMetricsF fm(font());
    // At least 1 pixel of line height, capped at the font height, and top-aligned with the line
    // since lines sit at the top of their box.
    const qreal h = qMin<qreal>(fm.height(), qMax(1, line.height()));
    return QRectF(line.left(), line.top(), kCaretWidth, h);
}

void InputTextEdit::setHint(const QString &hint)
{
    m_hint = hint;
    viewport()->update();
}

void InputTextEdit::paintEvent(QPaintEvent *event)
{
    syncColors();
    QTextEdit::paintEvent(event);
    if (!m_hint.isEmpty() && document()->isEmpty()) {
        // Laid out like the text would be: same place, width and line box.
        const QTextBlock first = document()->firstBlock();
        const QRectF block = document()->documentLayout()->blockBoundingRect(first);
        // line0.y() is the first line's offset inside its block; without a layout it counts as 0.
        const QTextLine line0 = first.layout() ? first.layout()->lineAt(0) : QTextLine();
        const qreal top = block.top() + (line0.isValid() ? line0.y() : 0);
        const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
        const qreal width = viewport()->width() - frame.leftMargin() - frame.rightMargin();
        QTextLayout hint(m_hint, font());
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        hint.setTextOption(wrap);
        hint.beginLayout();
        qreal y = 0;
        // Each hint line steps one line box, like the text's fixed line height; a width of at
        // least 1 keeps the layout valid when the viewport is narrower than the margins.
        for (QTextLine line = hint.createLine(); line.isValid(); line = hint.createLine()) {
            line.setLineWidth(qMax<qreal>(1, width));
            line.setPosition(QPointF(0, y));
            y += lineBox();
        }
        hint.endLayout();
        QPainter p(viewport());
        // The Disabled group gives the dimmer hint colour set in applyEditorPalette.
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::PlaceholderText));
        hint.draw(&p, QPointF(frame.leftMargin(), top));
    }
    const QRectF caret = caretRect();
    if (caret.isEmpty())
        return;
    // Painted after the hint so the caret stays on top of it.
    QPainter p(viewport());
    p.fillRect(caret, c(this).focus);
}

void InputTextEdit::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // Clearing the cache makes the next syncColors reapply the palette for the new place or theme.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::ThemeChange)
        m_colors = nullptr;
}

QVariant InputTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnterKeyType && m_enterKey != Qt::EnterKeyDefault)
        return int(m_enterKey);
    return QTextEdit::inputMethodQuery(query);
}
