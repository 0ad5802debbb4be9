#pragma once

#include <QLayout>
#include <QWidget>

#include <functional>

// Responsive layout and motion timing, read from the window a widget lives in.

namespace Breakpoint {
constexpr int kSm = 640;
constexpr int kMd = 768;
constexpr int kLg = 1024;
} // namespace Breakpoint

// The width of the top-level window of `context` (its own width when it has no window yet).
int windowWidth(const QWidget *context);

// Window at least 640 / 768 / 1024 logical pixels wide.
bool isSm(const QWidget *context);
bool isMd(const QWidget *context);
bool isLg(const QWidget *context);
// The same tests on a width.
constexpr bool isSmWidth(int width) { return width >= Breakpoint::kSm; }
constexpr bool isMdWidth(int width) { return width >= Breakpoint::kMd; }
constexpr bool isLgWidth(int width) { return width >= Breakpoint::kLg; }
// 0 below 640, 1 for sm, 2 for md, 3 for lg.
int breakpointOf(int width);

// Calls fn whenever the window of `context` crosses a breakpoint (and once the first time the
// widget is shown inside a window whose breakpoint differs from the one it was built for).
// The watch dies with `context`.
void onBreakpoint(QWidget *context, std::function<void()> fn);

// Takes a widget out of the layout (hidden: no room, no gap) or puts it back. Putting back a
// widget that has no parent yet waits until it gets one, so it never pops up as a window.
void setCollapsed(QWidget *widget, bool collapsed);

// Reduced motion: data saver on, or the system asks for no animations.
bool lite(const QObject *context = nullptr);
// The time a kit transition takes: 0 in lite state (or with motion switched off), else ms.
int dur(const QObject *context = nullptr, int ms = 150);

// A layout holding one widget, stretched to the full width available up to `maxWidth` and
// centred; optionally shifted by an offset (the motion wrappers move their child with it).
// Height-for-width is passed through.
class SingleChildLayout : public QLayout
{
public:
    explicit SingleChildLayout(QWidget *parent = nullptr);
    ~SingleChildLayout() override;

    void setWidget(QWidget *widget);
    QWidget *widget() const;
    void setMaxWidth(int maxWidth);
    int maxWidth() const { return m_maxWidth; }
    // Shifts the child from where the layout puts it (no relayout of the parent).
    void setOffset(QPoint offset);
    QPoint offset() const { return m_offset; }
    // Where the child sits without the offset.
    QRect homeRect() const { return m_home; }
    // Keeps the child's size hints even while it is hidden.
    void setRetainHidden(bool retain) { m_retainHidden = retain; }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;
    bool isEmpty() const override;

private:
    QSize bounded(QSize s) const;
    QLayoutItem *m_item = nullptr;
    int m_maxWidth = QWIDGETSIZE_MAX;
    QPoint m_offset;
    QRect m_home;
    bool m_retainHidden = false;
};

// The child centred and limited to `max` logical pixels, stretched to the full width available
// up to that limit.
QWidget *maxW(QWidget *child, int max = 1152);
