#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class Txt;

// A length counter under a field's label: n of max, with an optional minimum.
struct FieldCounter
{
    int max = 0;
    std::optional<int> min;
    int n = 0;
};

struct FieldBlockOpts
{
    QString help;  // shown under the field while there is no error
    QString error; // shown under the field in red; hides the help
    QString note;  // after the label in parentheses ("optional")
    std::optional<FieldCounter> counter;
};

// A labelled field: the label (and note) with the counter at the right on one baseline, 6
// pixels above the child; under the child, 6 pixels down, the error in red or else the help in
// faint, never both. The counter reads "n/max" or "n/max · min m", in the warning colour while
// n is below the minimum. The label names the child for assistive technology and the line
// under it describes it.
class FieldBlock : public QWidget
{
    Q_OBJECT
public:
    FieldBlock(const QString &label, QWidget *child, FieldBlockOpts opts = {},
               QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    void setNote(const QString &note);
    void setHelp(const QString &help);
    void setError(const QString &error);
    QString error() const { return m_opts.error; }
    void setCounter(std::optional<FieldCounter> counter);

    bool showsError() const;
    bool showsHelp() const;
    // What the counter shows and in which colour (empty text: no counter).
    QString counterText() const;
    QColor counterColor() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    class Head;
    void refreshBelow();
    void describeChild();

    QString m_label;
    FieldBlockOpts m_opts;
    Head *m_head;
    QWidget *m_child;
    QWidget *m_errorRow;
    Txt *m_errorLine;
    QWidget *m_helpRow;
    Txt *m_helpLine;
};
