#pragma once

#include "core/theme.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class FocusHalo;
class FrameColors;
class InputLineEdit;
class InputTextEdit;
class QLineEdit;
class QTextEdit;

// What the field is for, passed to the platform's input method (on-screen keyboards, IMEs).
enum class KeyboardType { text, multiline, email, url, number, phone };
// The keyboard's action key. `next` also moves the focus on when Enter is pressed.
enum class InputAction { next, done, search };

// Rewrites an edit of the user before it is kept: (text before, text after) → text to keep.
using InputFormatter = std::function<QString(const QString &before, const QString &after)>;

struct QorInputOpts
{
    QString hint;
    int minLines = 1;
    int maxLines = 1; // more than 1: a multi-line field
    bool obscure = false; // "•" per character, always one line
    bool error = false;   // red outline
    bool mono = false;
    bool autofocus = false; // takes the focus when first shown
    std::optional<KeyboardType> keyboardType;
    std::optional<InputAction> action;
    std::function<void(const QString &)> onChanged;   // each edit of the user
    std::function<void(const QString &)> onSubmitted; // Enter in a one-line field
    QString icon;               // leading icon name
    QWidget *suffix = nullptr;  // trailing widget (an IconBtn), owned by the input
    std::optional<int> maxLength; // input stops there; no counter is shown
    QStringList autofill;       // autofill hints: "username", "email", "password", "newPassword" …
    QList<InputFormatter> formatters;
};

// The text field of every form. The page owns the text: it reads and sets it through text()
// and setText() (which does not call onChanged) and keeps it across rebuilds.
//
// The box (radius 10, input fill) is painted here with its 1-pixel border: red with an error,
// focus blue while focused, light blue under the mouse, the strong border otherwise; while
// focused a 3-pixel glow surrounds it. Changes ease over dur(). Inside: the optional leading
// icon (16, faint), the stock editor made frameless (QLineEdit for one line, a plain-text
// QTextEdit for several), the optional suffix. One-line boxes are at least 44 high, multi-line
// boxes 128 and grow from minLines to maxLines lines, then scroll.
class QorInput : public QWidget
{
    Q_OBJECT
public:
    explicit QorInput(QorInputOpts opts = {}, QWidget *parent = nullptr);
    ~QorInput() override;

    QString text() const;
    void setText(const QString &text);
    void clear() { setText(QString()); }

    void setHint(const QString &hint);
    void setError(bool error);
    bool error() const { return m_opts.error; }
    void setObscure(bool obscure);
    bool obscure() const { return m_opts.obscure; }
    void setMaxLength(std::optional<int> maxLength);
    void setSuffix(QWidget *suffix);
    QWidget *suffix() const { return m_opts.suffix; }
    void setOnChanged(std::function<void(const QString &)> fn);
    void setOnSubmitted(std::function<void(const QString &)> fn);
    // The accessible name of the editor (a FieldBlock passes its label).
    void setLabel(const QString &label);
    // The accessible description of the editor (help or error line).
    void setDescription(const QString &description);

    bool isMultiLine() const;
    KeyboardType keyboardType() const;
    const QStringList &autofill() const { return m_opts.autofill; }
    bool focused() const { return m_focused; }
    bool hovered() const { return m_hovered; }

    // The stock editor inside: a QLineEdit (one line) or a QTextEdit (several).
    QWidget *editor() const;
    QLineEdit *lineEdit() const;
    QTextEdit *textEdit() const;
    // The colours painted now (eased), and the glow around the box.
    QColor borderColor() const;
    QColor glowColor() const;
    const FocusHalo *halo() const { return m_halo; }

    // Gallery seam: shows the box hovered and/or focused without a pointer or focus.
    void setPreviewState(bool hovered, bool focused);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void changed(const QString &text);
    void submitted(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEditor();
    void applyLook();
    void applyHints();
    void layoutParts();
    void placeSuffix();
    void refreshFrame();
    void setFlags(bool hovered, bool focused);
    void userEdited(const QString &text);
    void submit();
    TextStyle textStyle() const;
    int boxHeight() const;

    QorInputOpts m_opts;
    const QorColors *m_seen = nullptr; // the theme last painted
    InputLineEdit *m_line = nullptr;
    InputTextEdit *m_multi = nullptr;
    FrameColors *m_frame;
    FocusHalo *m_halo;
    QString m_label;
    QString m_description;
    QString m_lastText;
    bool m_focused = false;
    bool m_hovered = false;
    bool m_preview = false;
    bool m_autofocusDone = false;
    bool m_formatting = false;
};
