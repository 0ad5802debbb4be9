#pragma once

#include <QLayout>
#include <QList>

// Items laid left to right and wrapped onto new lines when the width runs out ("a wrapping row,
// 10 apart both ways"). Reports height-for-width so the rows below move with it.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void setSpacings(int horizontal, int vertical);
    // Vertical alignment of items within their line (top by default).
    void setLineAlignment(Qt::Alignment align) { m_lineAlign = align; invalidate(); }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_h;
    int m_v;
    Qt::Alignment m_lineAlign = Qt::AlignTop;
};
