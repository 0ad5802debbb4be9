#pragma once

#include "ui/kit/text.h"

#include <QWidget>

class QPainter;

// An indeterminate circular progress arc, stroke 2, inside `box` (a square), at clock time
// `ms` of the shared motion clock; a negative time draws a still three-quarter arc.
void paintSpinner(QPainter &p, const QRectF &box, const QColor &color, qint64 ms);

// A spinner of `size` × `size` in `color` (default brand). It turns while shown, unless motion
// is switched off (then it holds still).
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 18, ColorSpec color = ColorSpec(), QWidget *parent = nullptr);
    void setColor(ColorSpec color);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    ColorSpec m_color;
    bool m_ticking = false;
};
