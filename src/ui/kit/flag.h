#pragma once

#include <QWidget>

class QPainter;

// Paints the flag of an ISO code (":/assets/flags/<ISO>.svg") with cover fit in `box`, corner
// radius 3 and a 0.8-pixel border of black at 20/255, clipped. Rendered flags are cached.
void paintFlag(QPainter &p, const QRectF &box, const QString &isoCode);

// A country's flag, `height` high and 1.5 × height wide, labelled with the country's name for
// assistive technology. Any country value works (code, either name, slug); an unknown one
// takes no room at all.
class Flag : public QWidget
{
    Q_OBJECT
public:
    explicit Flag(const QString &country, int height = 16, QWidget *parent = nullptr);

    void setCountry(const QString &country);
    // The ISO code shown, empty when the country is unknown.
    QString code() const { return m_code; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_code;
    int m_height;
};
