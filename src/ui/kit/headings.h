#pragma once

#include <QList>
#include <QWidget>

class QBoxLayout;
class QVBoxLayout;
class Txt;

// Heading of a side column: a 14-pixel icon and the label upper-cased (sans 12, 600, letter
// spacing 0.6), both faint.
class SideHead : public QWidget
{
    Q_OBJECT
public:
    SideHead(const QString &label, const QString &icon, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_icon;
};

// A section of a long form: a hairline on top and 24 pixels above and below. From 768 wide the
// title sits in a 192-wide column left of the fields (32 apart); narrower, above them (16
// apart). Fields are stacked 16 apart. Re-lays itself out when the window crosses 768.
class FormSection : public QWidget
{
    Q_OBJECT
public:
    FormSection(const QString &title, const QList<QWidget *> &children = {},
                QWidget *parent = nullptr);

    void addChild(QWidget *child);
    QVBoxLayout *fields() const { return m_fields; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void arrange();

    QBoxLayout *m_outer;
    Txt *m_title;
    QWidget *m_fieldBox;
    QVBoxLayout *m_fields;
    int m_wide = -1;
};

// The product's logo: the mark (size wide, size × 260/293 high), 8 pixels, and the word mark
// "Zanvelo" (display 800, 0.52 × size but at least 17) with its middle run in green. `inverse`
// is for dark panels. One accessible image named "Zanvelo".
class Logo : public QWidget
{
    Q_OBJECT
public:
    explicit Logo(int size = 32, bool inverse = false, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    bool m_inverse;
};
