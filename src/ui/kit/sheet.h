#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace detail {
// Carries an overlay's result past the overlay's own life.
class ModalResult : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void ready(const QVariant &value);
};
} // namespace detail

// A modal layer over the whole window: a dimming scrim that closes it when clicked, Esc that
// closes it, and Tab kept inside it. It closes once, with a value (an invalid QVariant means
// "dismissed"), and then removes itself. Sheets and dialogs are built on it.
class ModalOverlay : public QWidget
{
    Q_OBJECT
public:
    // Covers the window of `context`.
    explicit ModalOverlay(QWidget *context);
    ~ModalOverlay() override;

    // Closes with `value` (first call wins); no value means "dismissed".
    void closeWith(const QVariant &value = QVariant());
    bool isClosing() const { return m_closing; }
    // The panel's place for the current window size (subclasses).
    virtual QRect panelRect() const = 0;
    QWidget *panel() const { return m_panel; }

    // The result arrives from the event loop, after the overlay has begun to go away, so a
    // waiting page resumes outside any of the overlay's own code.
    QCoro::Task<QVariant> result();

Q_SIGNALS:
    void closed(const QVariant &value);

protected:
    void setPanel(QWidget *panel);
    // Runs the enter (1 → 0) or exit (0 → 1) transition: `hidden` is how far the panel is
    // out (0 shown, 1 gone).
    virtual void placePanel(qreal hidden);
    int enterMs() const { return m_enterMs; }
    void setEnterMs(int ms) { m_enterMs = ms; }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();
    void finishClose();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_previousFocus;
    QWidget *m_panel = nullptr;
    QVariantAnimation *m_anim;
    qreal m_hidden = 1;
    bool m_closing = false;
    int m_enterMs = 250;
    QVariant m_value;
    QPointer<detail::ModalResult> m_result; // outlives the overlay until delivered
};

struct SheetOpts
{
    int maxWidth = 560;
    // A fixed share of the window's height (e.g. 0.82); none: as tall as the content needs,
    // up to the full height.
    std::optional<qreal> heightFactor;
};

// The bottom sheet's close handle, given to the builder.
class SheetHandle
{
public:
    explicit SheetHandle(ModalOverlay *overlay) : m_overlay(overlay) {}
    template<typename T>
    void close(const T &value) const
    {
        if (m_overlay)
            m_overlay->closeWith(QVariant::fromValue(value));
    }
    // Closes with no value.
    void dismiss() const
    {
        if (m_overlay)
            m_overlay->closeWith();
    }
    QWidget *overlay() const { return m_overlay; }

private:
    QPointer<ModalOverlay> m_overlay;
};

namespace detail {
// Opens the sheet and returns its overlay (for tests, through the window's children).
ModalOverlay *openSheet(QWidget *context, const std::function<QWidget *(SheetHandle)> &builder,
                        SheetOpts opts);
}

// A modal bottom sheet, at most 560 wide (SheetOpts), sliding up; as tall as its content up to
// the whole window (the content scrolls beyond), padded at the bottom by any on-screen
// keyboard. The builder makes the content and keeps the handle to close the sheet with a
// value. Esc, a click on the scrim or a closed window give none.
template<typename T>
QCoro::Task<std::optional<T>> showSheet(QWidget *context,
                                        std::function<QWidget *(SheetHandle)> builder,
                                        SheetOpts opts = {})
{
    ModalOverlay *overlay = detail::openSheet(context, builder, opts);
    if (!overlay)
        co_return std::nullopt;
    const QVariant value = co_await overlay->result();
    if (!value.isValid() || !value.canConvert<T>())
        co_return std::nullopt;
    co_return value.value<T>();
}

// A modal confirmation: the title (display 20), an optional text (sans 14, muted), then
// "Cancel" (ghost) and the confirm label (outline). True only when the confirm button was
// pressed; Esc, the scrim or a closed window give false.
QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString confirmLabel,
                                QString text = QString());
namespace detail {
ModalOverlay *openConfirm(QWidget *context, const QString &title, const QString &confirmLabel,
                          const QString &text);
}
