#pragma once

#include <QWidget>

#include <functional>

class Ico;
class Txt;
class Btn;
class QVBoxLayout;

// An inline message under a form: radius 10, padding 12 × 8, an icon and the text (sans 14,
// line height 1.4). Error by default (red tint, "circle-alert"); `ok` is the green one.
class Notice : public QWidget
{
    Q_OBJECT
public:
    explicit Notice(const QString &text, bool ok = false, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    void setOk(bool ok);
    bool isOk() const { return m_ok; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    bool m_ok;
    Ico *m_icon;
    Txt *m_text;
};

// The box a list shows when it has nothing: dashed frame, the diamond emblem, a title, an
// optional text (at most 384 wide) and, when both a label and a callback are given, a primary
// button.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyState(const QString &title, const QString &text = QString(),
                        const QString &actionLabel = QString(),
                        std::function<void()> onAction = {}, QWidget *parent = nullptr);

    // The action button, or null when there is none.
    Btn *action() const { return m_action; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Btn *m_action = nullptr;
};

// The count of writes waiting in the outbox: "3 waiting to sync" (sans 12, faint) 12 pixels
// below what precedes it; nothing at all while the count is 0.
class PendingHint : public QWidget
{
    Q_OBJECT
public:
    explicit PendingHint(QWidget *parent = nullptr);
    QString text() const;

private:
    void refresh();
    Txt *m_text;
};
