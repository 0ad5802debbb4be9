#pragma once

#include "ui/kit/pressable.h"
#include "ui/kit/text.h"

#include <QList>
#include <QMargins>
#include <optional>

class QVBoxLayout;
class ShadowCaster;

// A card: radius 14, full width, surface fill (or `color`), 1-pixel border (or `borderColor`)
// turning strong while hovered. Padding 20 from 640 wide, else 16, unless set. In the light
// theme it casts two soft resting shadows, one deeper shadow while hovered. With an onTap it is
// a Pressable (focus radius 14); without one it never shows the hover state.
//
// Content goes into body() (a vertical layout) or through setChild().
class QorCard : public Pressable
{
    Q_OBJECT
public:
    explicit QorCard(QWidget *child = nullptr, QWidget *parent = nullptr);

    QVBoxLayout *body() const { return m_body; }
    void setChild(QWidget *child);
    // Fixed padding; nullopt: the responsive default.
    void setPadding(std::optional<QMargins> padding);
    void setColor(ColorSpec color);
    void setBorderColor(ColorSpec color);

protected:
    void paintContent(QPainter &p) override;
    void onStateChanged() override;

private:
    void applyPadding();

    QVBoxLayout *m_body;
    std::optional<QMargins> m_padding;
    ColorSpec m_color;
    ColorSpec m_borderColor;
    ShadowCaster *m_shadow;
};

// Rows in one clipped box: radius 14, surface fill, 1-pixel border, a 1-pixel divider between
// consecutive rows (none after the last), and the card's resting shadows in the light theme.
class ListBox : public QWidget
{
    Q_OBJECT
public:
    explicit ListBox(const QList<QWidget *> &rows = {}, QWidget *parent = nullptr);

    void addRow(QWidget *row);
    // Removes and deletes every row.
    void clear();
    int rowCount() const;

    // The corner radius a row's own background must use at its top and bottom so it stays
    // inside the rounded frame (0 for rows that do not touch it). For Row2 and similar.
    static QPair<qreal, qreal> cornerFor(const QWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_rows;
};

// A full-width list row: a Pressable without a focus-ring radius whose background is the
// alternate surface at 50 % while hovered (rounded where it meets a ListBox's corners).
class Row2 : public Pressable
{
    Q_OBJECT
public:
    explicit Row2(QWidget *child = nullptr, std::function<void()> onTap = {},
                  QWidget *parent = nullptr);

    QVBoxLayout *body() const { return m_body; }
    void setChild(QWidget *child);

protected:
    void paintContent(QPainter &p) override;

private:
    QVBoxLayout *m_body;
};
