#pragma once

#include "ui/kit/accessibility.h"

#include <QWidget>

#include <functional>

// The single interactive base of the kit: everything clickable is a Pressable.
//
// Enabled exactly when it has an onTap (and its widget is enabled). It tracks three flags that
// subclasses paint from: hovered, pressed, focused. A tap is a press and release inside; Enter
// and Space activate it when focused; the hand cursor shows while enabled; a 2-pixel ring in
// the focus colour is drawn over the content only when focus came from the keyboard. With a
// semantic label it is one accessible button of that name (its content is hidden from
// assistive technology); a tooltip wraps it when given. Disabled, it takes no focus and shows
// no hover.
//
// Subclasses paint in paintContent(); content can also be child widgets in a layout (cards,
// rows), which then sit under the focus ring's parent paint.
class Pressable : public QWidget
{
    Q_OBJECT
public:
    explicit Pressable(QWidget *parent = nullptr);

    // Presence of the callback is what enables the control.
    void setOnTap(std::function<void()> onTap);
    bool hasOnTap() const { return bool(m_onTap); }
    // True when a tap would call onTap now.
    virtual bool isInteractive() const;

    // Corner radius of the focus ring.
    void setRadius(qreal radius);
    qreal radius() const { return m_radius; }
    void setSemanticLabel(const QString &label);
    QString semanticLabel() const { return m_label; }
    void setTooltip(const QString &tooltip);
    // Moves painted content 1 pixel down while pressed.
    void setSink(bool sink);

    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    bool focused() const { return m_focused; }

    // Calls onTap when interactive (keyboard, assistive technology, tests).
    void activate();

    // Gallery seam: shows the control in a fixed state (hover, press, keyboard focus) without
    // a pointer or focus. Cleared by setPreviewState(false, false, false).
    void setPreviewState(bool hovered, bool pressed, bool focused);

Q_SIGNALS:
    // After onTap ran.
    void tapped();
    void stateChanged();

protected:
    // Draws the content for the current flags (the painter is already shifted for `sink`).
    virtual void paintContent(QPainter &p);
    // Called after any of the three flags changed; the default repaints.
    virtual void onStateChanged();
    // Re-reads isInteractive(): focus policy, cursor, accessible state. Call after changing
    // what isInteractive() depends on.
    void refreshInteractive();
    // What the control is to assistive technology while it has neither an onTap nor a label
    // (a card without a tap is a group, an inert chip is text). Default: a (disabled) button.
    void setInertRole(KitRole role);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncAccessible();
    void setFlags(bool hovered, bool pressed, bool focused);
    void applySink(bool sunk);

    std::function<void()> m_onTap;
    qreal m_radius = 0;
    QString m_label;
    bool m_sink = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_focused = false;
    bool m_preview = false;
    bool m_tracking = false;     // a left press began inside and is not released yet
    bool m_ringOnReturn = false; // keyboard focus left with the window: show the ring again
    bool m_sunkLayout = false;
    KitRole m_inertRole = KitRole::button;
};
