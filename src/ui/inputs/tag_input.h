#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class FlowLayout;
class FocusHalo;
class FrameColors;
class InputLineEdit;
class Pressable;
class QLineEdit;
class QorChip;
class Txt;

// The tag editor of the forms: a header (label, "n/max"), a box holding one chip per tag and
// the field where the next tag is typed, a help line and, while there is room, up to six
// suggestions.
//
// Tags are added by Enter, by a suggestion, by leaving the field with text in it, or by typing
// or pasting a comma, semicolon or line break (every piece before the last is added). Each is
// stored through normTag; empty tags, duplicates and tags beyond `max` are dropped without a
// word (the counter and the "Maximum reached" hint say why). Backspace in the empty field
// removes the last tag; each chip has a remove control named for assistive technology.
//
// The page owns the list: every change goes out through onChanged with the new list (the input
// shows it at once), and setTags() shows a list changed from outside.
class TagInput : public QWidget
{
    Q_OBJECT
public:
    TagInput(const QString &label, const QStringList &tags,
             std::function<void(const QStringList &)> onChanged, int max,
             const QStringList &suggestions = {}, const QString &help = QString(),
             QWidget *parent = nullptr);
    ~TagInput() override;

    QStringList tags() const { return m_tags; }
    // Shows a list changed from outside (no onChanged).
    void setTags(const QStringList &tags);
    int max() const { return m_max; }
    bool isFull() const { return m_tags.size() >= m_max; }

    // The field the next tag is typed in.
    QLineEdit *field() const;
    // The suggestions offered now: not chosen yet, containing the normalised typed text, in
    // their given order, at most six; none while the list is full.
    QStringList shownSuggestions() const;
    // The chip of a suggestion and the remove control of a tag (keyboard, tests); null when
    // not shown.
    QorChip *suggestionChip(const QString &suggestion) const;
    Pressable *removeControl(const QString &tag) const;
    QString helpText() const;
    QString counterText() const;

    // Gallery seam: shows the box as if the field had the focus.
    void setPreviewFocused(bool focused);

    // Adds a typed or chosen text as a tag (normalised; ignored when empty, present or full)
    // and clears the field.
    void add(const QString &text);

Q_SIGNALS:
    void changed(const QStringList &tags);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Box;
    void publish(const QStringList &tags);
    void removeTag(const QString &tag);
    void onTyped(const QString &text);
    void rebuildChips();
    void refreshField();
    void refreshSuggestions();
    void refreshFrame();
    void fixTabOrder();
    QStringList matching() const;

    QString m_label;
    QStringList m_tags;
    std::function<void(const QStringList &)> m_onChanged;
    int m_max;
    QStringList m_suggestions;
    QString m_help;

    Txt *m_counter;
    Box *m_box;
    FlowLayout *m_run;
    InputLineEdit *m_field;
    Txt *m_helpLine;
    QWidget *m_suggRow;
    FlowLayout *m_suggRun;
    QList<QWidget *> m_chips;     // one per tag, in order
    QList<QorChip *> m_suggChips; // one per shown suggestion
    QStringList m_shown;
    FrameColors *m_frame;
    FocusHalo *m_halo;
    bool m_focused = false;
    bool m_preview = false;
};
