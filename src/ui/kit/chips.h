#pragma once

#include "ui/kit/pressable.h"
#include "ui/kit/text.h"

#include <QMargins>
#include <QWidget>

#include <functional>

struct ChipOpts
{
    bool mono = false;
    bool selected = false;
    QString icon;                    // optional 14-pixel icon before the label
    qreal fontSize = 13;
    QMargins padding{12, 6, 12, 6};
};

// A chip: radius 8; selected it is brand blue with white text, else the chip fill with chip
// text, turning to ink text and a strong border while hovered (when tappable).
class QorChip : public Pressable
{
    Q_OBJECT
public:
    explicit QorChip(const QString &label, std::function<void()> onTap = {}, ChipOpts opts = {},
                     QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setSelected(bool selected);
    bool isSelected() const { return m_opts.selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter &p) override;

private:
    TextStyle labelStyle() const;

    QString m_label;
    ChipOpts m_opts;
};

// A tag: a mono chip (11.5, padding 8 × 2) whose tap hands the tag back.
class TagChip : public QorChip
{
    Q_OBJECT
public:
    explicit TagChip(const QString &tag, std::function<void(const QString &)> onTap = {},
                     QWidget *parent = nullptr);
    QString tag() const { return label(); }
};

// A small upper-case label: neutral, ok (green) or warn (amber; wins over ok).
class QorBadge : public QWidget
{
    Q_OBJECT
public:
    explicit QorBadge(const QString &text, bool ok = false, bool warn = false,
                      QWidget *parent = nullptr);
    void setText(const QString &text);
    void setTone(bool ok, bool warn);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_ok;
    bool m_warn;
};

// The country of a record: a small box (radius 8, alternate surface, 1-pixel border) with the
// flag (12 high) and the localized name (sans 12, 500, muted). With `link` and a known country
// it opens the country's space; otherwise it is inert (an unknown value shows as typed).
class CountryChip : public Pressable
{
    Q_OBJECT
public:
    explicit CountryChip(const QString &country, bool link = false, QWidget *parent = nullptr);

    QString country() const { return m_country; }
    // The route a tap opens ("/espaces/<slug>"), empty when inert.
    QString route() const { return m_route; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter &p) override;

    // CountryAll draws a globe and its own text.
    CountryChip(QWidget *parent, const QString &text);

private:
    QString m_country;
    QString m_code; // ISO code of a known country, empty otherwise
    QString m_text;
    QString m_route;
    bool m_all = false; // CountryAll: the globe instead of a flag
};

// "Open to everyone": CountryChip's look with the globe icon in brand ink.
class CountryAll : public CountryChip
{
    Q_OBJECT
public:
    explicit CountryAll(QWidget *parent = nullptr);
};
