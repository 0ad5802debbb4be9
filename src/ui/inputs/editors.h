#pragma once

#include "core/theme.h"

#include <QLineEdit>
#include <QTextEdit>

class QTimer;

// The stock text editors inside the form inputs, made frameless and transparent: the input
// around them paints the box, the border and the glow. Two things the stock editors cannot do
// through a palette are done here:
// - the caret is drawn in the theme's focus colour (Qt draws it inverted over the background),
//   blinking at the platform's rate;
// - an obscured field shows "•" for each character, whatever the platform style prefers.
// Colours follow the theme of the widget they sit in: call syncColors() when it may have
// changed (the inputs do it on show, on palette changes and before painting).

// Blink state of a painted caret: on right after a move or an edit, then toggling.
class CaretBlink : public QObject
{
    Q_OBJECT
public:
    // Follows the focus of `editor`; blinks repaint `canvas` (the editor by default).
    explicit CaretBlink(QWidget *editor, QWidget *canvas = nullptr);
    bool isOn() const { return m_on; }
    // Shows the caret now and restarts the blink (focus in, typing, moving).
    void restart();
    void stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_editor;
    QTimer *m_timer;
    bool m_on = false;
};

// The keyboard's action key as the platform knows it.
Qt::EnterKeyType enterKeyOf(int action);

// Colours of a transparent editor: ink text, faint hint, brand selection; disabled text faint.
void applyEditorPalette(QWidget *editor, const QorColors &col);
// Applies them when the editor's theme is not the one `applied` points at (and records it).
void syncEditorPalette(QWidget *editor, const QorColors *&applied);

// A frameless one-line editor with a painted caret in the focus colour.
class InputLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit InputLineEdit(QWidget *parent = nullptr);

    void setEnterKeyType(Qt::EnterKeyType type) { m_enterKey = type; }
    // Re-applies the palette when the theme of this widget changed.
    void syncColors();
    // Where the painted caret is drawn now (empty when hidden).
    QRectF caretRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    CaretBlink *m_caret;
    Qt::EnterKeyType m_enterKey = Qt::EnterKeyDefault;
    const QorColors *m_colors = nullptr;
};

// A frameless plain-text editor (never rich text, also when pasting) with a line height, inner
// padding and a painted caret in the focus colour. `maxLength` (UTF-16 units, as QLineEdit
// counts) stops input at that length, pasted text included.
class InputTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit InputTextEdit(QWidget *parent = nullptr);

    // Text style (font and line height) and inner padding.
    void setLook(const TextStyle &style, const QMargins &padding);
    void setMaxLength(int maxLength); // 0: none
    int maxLength() const { return m_maxLength; }
    void setEnterKeyType(Qt::EnterKeyType type) { m_enterKey = type; }
    // Replaces the text (not an edit of the user: no undo step).
    void setPlain(const QString &text);
    // The hint shown while empty, inside the padding (Qt's own placeholder ignores it).
    void setHint(const QString &hint);
    QString hint() const { return m_hint; }
    void syncColors();
    // Height of the document for the current width, padding included.
    qreal contentHeight() const;
    qreal lineBox() const;
    QRectF caretRect() const;

Q_SIGNALS:
    // The user changed the text (typing, pasting, cutting, undo), after the length limit.
    void edited(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    void applyFormats();
    void onContentsChange(int position, int removed, int added);
    void onTextChanged();

    CaretBlink *m_caret;
    TextStyle m_style;
    QMargins m_padding;
    int m_maxLength = 0;
    int m_insertEnd = 0;
    QString m_lastText;
    QString m_hint;
    bool m_programmatic = false;
    Qt::EnterKeyType m_enterKey = Qt::EnterKeyDefault;
    const QorColors *m_colors = nullptr;
};
