#pragma once

#include "ui/kit/pressable.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;

// One segment: an optional icon name, the visible label and the value it stands for.
template<typename T>
struct SegItem
{
    QString icon;
    QString label;
    T value;
};

struct SegmentedOpts
{
    bool expand = false; // fill the width, equal shares
    int height = 36;     // minimum height of each segment
    qreal fontSize = 13;
};

// The typeless part of Segmented<T>: the track (alternate surface, 1-pixel border, radius 10,
// 2 pixels inside) and its segments, addressed by index.
class SegmentedBase : public QWidget
{
    Q_OBJECT
public:
    struct Face
    {
        QString icon;
        QString label;
    };

    int count() const { return int(m_segments.size()); }
    int selectedIndex() const { return m_selected; }
    // The segment controls (keyboard, tests).
    Pressable *segment(int index) const { return m_segments.value(index); }

protected:
    SegmentedBase(const QList<Face> &faces, int selected, SegmentedOpts opts, QWidget *parent);
    void select(int index);
    // A segment was pressed (also the selected one).
    virtual void pressed(int index) = 0;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Pressable *> m_segments;
    int m_selected;
    SegmentedOpts m_opts;
};

// A choice among a few values shown side by side; pressing any segment (also the selected one)
// calls onChanged with its value, and the control shows it selected: surface fill, border and,
// in the light theme, the card's resting shadows. Icon and label are ink when selected or
// under the mouse, muted otherwise.
template<typename T>
class Segmented : public SegmentedBase
{
public:
    Segmented(const QList<SegItem<T>> &items, const T &value,
              std::function<void(const T &)> onChanged, SegmentedOpts opts = {},
              QWidget *parent = nullptr)
        : SegmentedBase(facesOf(items), indexIn(items, value), opts, parent), m_items(items),
          m_onChanged(std::move(onChanged)), m_value(value)
    {
    }

    T value() const { return m_value; }
    // Shows a value changed from outside (no onChanged); a value of no item selects nothing.
    void setValue(const T &value)
    {
        m_value = value;
        select(indexIn(m_items, value));
    }

protected:
    void pressed(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return;
        m_value = m_items[index].value;
        select(index);
        if (m_onChanged)
            m_onChanged(m_items[index].value);
    }

private:
    static QList<Face> facesOf(const QList<SegItem<T>> &items)
    {
        QList<Face> faces;
        for (const SegItem<T> &item : items)
            faces << Face{item.icon, item.label};
        return faces;
    }
    static int indexIn(const QList<SegItem<T>> &items, const T &value)
    {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].value == value)
                return i;
        return -1;
    }

    QList<SegItem<T>> m_items;
    std::function<void(const T &)> m_onChanged;
    T m_value;
};
