#pragma once

#include "ui/kit/text.h"

#include <QPixmap>
#include <QWidget>

class QPainter;

// Icons: the line icons under ":/assets/icons/<name>.svg", drawn at a square size and tinted
// entirely in one colour. Rendered pixmaps are cached by name, size, colour and pixel ratio.

// The tinted icon as a pixmap of `size` logical pixels at pixel ratio `dpr`; null when the
// icon does not exist.
QPixmap iconPixmap(const QString &name, int size, const QColor &color, qreal dpr);
// Paints the icon centred in `box`.
void paintIcon(QPainter &p, const QRectF &box, const QString &name, int size, const QColor &color);

// An icon as a widget: `size` × `size`, tinted in `color` (default ink).
class Ico : public QWidget
{
    Q_OBJECT
public:
    explicit Ico(const QString &name, int size = 16, ColorSpec color = ColorSpec(),
                 QWidget *parent = nullptr);

    void setName(const QString &name);
    QString name() const { return m_name; }
    void setColor(ColorSpec color);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    ColorSpec m_color;
};
