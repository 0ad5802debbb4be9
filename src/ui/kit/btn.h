#pragma once

#include "ui/kit/pressable.h"
#include "ui/kit/text.h"

#include <functional>

class Tween;
class ShadowCaster;

// The visual kind of a button.
enum class BtnKind { primary, secondary, ghost, soft, outline };
// md: the normal size (44 high on narrow windows, 40 from 768); sm: compact (36).
enum class BtnSize { md, sm };

struct BtnOpts
{
    QString icon;     // icon name before the label
    QString trailing; // icon name after the label
    BtnKind kind = BtnKind::primary;
    BtnSize size = BtnSize::md;
    bool expand = false; // fill the available width
    bool busy = false;   // spinner instead of the icon, taps ignored
};

// A button: a Pressable (sink, focus radius 10, semantic label = label) painting its kind's
// colours, optional icons, a spinner while busy, and drawn at half opacity when it cannot be
// used (no onTap, or busy). Pressed, it shrinks to 0.97 over 90 ms, except in lite state; its
// colours ease over dur(). A primary button casts a brand-blue shadow in the light theme.
class Btn : public Pressable
{
    Q_OBJECT
public:
    explicit Btn(const QString &label, std::function<void()> onTap = {}, BtnOpts opts = {},
                 QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setIcon(const QString &icon);
    void setTrailing(const QString &icon);
    void setKind(BtnKind kind);
    BtnKind kind() const { return m_opts.kind; }
    void setSize(BtnSize size);
    void setExpand(bool expand);
    void setBusy(bool busy);
    bool busy() const { return m_opts.busy; }

    bool isInteractive() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Current press scale (1 at rest, 0.97 pressed).
    qreal scale() const;

protected:
    void paintContent(QPainter &p) override;
    void onStateChanged() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int minHeight() const;
    QSize sizeFor(qreal labelWidth) const;
    qreal padding() const;
    TextStyle labelStyle() const;
    void syncTicking();
    void relayout();

    QString m_label;
    BtnOpts m_opts;
    Tween *m_hover;
    Tween *m_press;
    ShadowCaster *m_shadow = nullptr;
    bool m_ticking = false;
};

struct IconBtnOpts
{
    int box = 40;     // side of the square button
    int size = 20;    // icon size
    ColorSpec color;  // icon colour at rest (default muted)
};

// A square icon button: the tooltip is also its accessible name; radius 10; the alternate
// surface behind the icon and an ink icon while hovered.
class IconBtn : public Pressable
{
    Q_OBJECT
public:
    IconBtn(const QString &icon, const QString &tooltip, std::function<void()> onTap = {},
            IconBtnOpts opts = {}, QWidget *parent = nullptr);

    void setIcon(const QString &icon);
    QString icon() const { return m_icon; }
    void setColor(ColorSpec color);
    void setTip(const QString &tooltip);
    QSize sizeHint() const override { return QSize(m_opts.box, m_opts.box); }

protected:
    void paintContent(QPainter &p) override;

private:
    QString m_icon;
    IconBtnOpts m_opts;
};
