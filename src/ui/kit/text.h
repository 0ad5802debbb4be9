#pragma once

#include "core/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>

class QPainter;
class QTextLayout;

// A theme role (`&QorColors::muted`), read when painting so a theme switch recolours at once.
using ColorRole = QColor QorColors::*;

// A colour a kit widget is given: either a theme role (optionally at an opacity) or a fixed
// colour. Unset means "the widget's default".
class ColorSpec
{
public:
    ColorSpec() = default;
    ColorSpec(ColorRole role, qreal alpha = 1.0) : m_role(role), m_alpha(alpha) {}
    ColorSpec(const QColor &color) : m_fixed(color) {}
    ColorSpec(Qt::GlobalColor color) : m_fixed(QColor(color)) {}
    // A fixed colour that differs between the light and the dark theme.
    static ColorSpec themed(const QColor &light, const QColor &dark)
    {
        ColorSpec s;
        s.m_light = light;
        s.m_dark = dark;
        return s;
    }

    bool isSet() const { return m_role != nullptr || m_fixed.isValid() || m_light.isValid(); }
    // The colour for a widget's theme; `fallback` when unset.
    QColor resolve(const QObject *context, const QColor &fallback = QColor()) const;

    bool operator==(const ColorSpec &o) const
    {
        return m_role == o.m_role && m_alpha == o.m_alpha && m_fixed == o.m_fixed
               && m_light == o.m_light && m_dark == o.m_dark;
    }

private:
    ColorRole m_role = nullptr;
    qreal m_alpha = 1.0;
    QColor m_fixed;
    QColor m_light, m_dark;
};

// The colour text is drawn in: the given colour, else the style's own, else ink.
QColor textInk(const ColorSpec &color, const TextStyle &style, const QObject *context);

// `color` at opacity `alpha` (0…1).
QColor withAlpha(QColor color, qreal alpha);
// The colour `t` of the way from a to b (0 → a, 1 → b), channel by channel in sRGB.
QColor mix(const QColor &a, const QColor &b, qreal t);

// Where the baseline of one line sits in a line box of the style's height. The font's ascent
// and descent are scaled together to fill the box, so "line height 1.0" keeps glyphs tight.
qreal baselineIn(const TextStyle &style, qreal lineBox);

// The width one line of text takes in a style.
qreal textWidth(const QString &text, const TextStyle &style);

// One line of text in a box: vertically centred line box, horizontal alignment from `align`,
// elided with "…" when it does not fit.
void paintLine(QPainter &p, const QRectF &box, const QString &text, const TextStyle &style,
               const QColor &color, Qt::Alignment align = Qt::AlignLeft);

// Plain text in a text style: never interprets markup, so it is the widget for anything a
// member typed. Wraps at word boundaries (unless setWrap(false)), honours the style's line
// height, and elides the last of `maxLines` lines. Reports height-for-width to layouts.
class Txt : public QWidget
{
    Q_OBJECT
public:
    explicit Txt(const QString &text = QString(), const TextStyle &style = sans(14),
                 ColorSpec color = ColorSpec(), QWidget *parent = nullptr);
    ~Txt() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    const TextStyle &style() const { return m_style; }
    void setStyle(const TextStyle &style);
    // Unset: the style's colour, else ink.
    void setColor(ColorSpec color);
    // 0: no limit.
    void setMaxLines(int lines);
    void setWrap(bool wrap);
    void setAlignment(Qt::Alignment align);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Laid;
    const Laid &laidFor(int width) const;
    void invalidate();

    QString m_text;
    TextStyle m_style;
    ColorSpec m_color;
    int m_maxLines = 0;
    bool m_wrap = true;
    Qt::Alignment m_align = Qt::AlignLeft;
    mutable std::unique_ptr<Laid> m_laid;
};
