#pragma once

#include "app/router.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QStackedLayout;
class QVariantAnimation;

// Shows the router's current page. A page opened with push keeps the page below it alive
// (hidden) so that going back finds it as it was; every other navigation builds the page
// anew. Entering pages fade in from the page background (200 ms ease-out, none in lite state).
class PageHost : public QWidget
{
    Q_OBJECT
public:
    // wrap(match, page) lets the shell put its frame around each page; identity when empty.
    using Wrapper = std::function<QWidget *(const RouteMatch &, QWidget *page)>;

    explicit PageHost(Router &router, QWidget *parent = nullptr);
    void setWrapper(Wrapper wrap) { m_wrap = std::move(wrap); }

    QWidget *currentPage() const { return m_current; }
    quint64 currentKey() const { return m_currentKey; }
    // Pages alive below pushed ones.
    int keptCount() const { return int(m_kept.size()); }
    // Builds the page of the router's current entry again (language change).
    void rebuildCurrent();
    bool isFading() const;

    // The page a route gets when no screen has registered for it yet.
    static QWidget *placeholder(const RouteMatch &match);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onNavigated(Router::Op op, const Router::Entry &entry);
    QWidget *build(const Router::Entry &entry);
    void show(QWidget *page, quint64 key);
    void fadeIn();
    void dropKept();

    Router &m_router;
    Wrapper m_wrap;
    QStackedLayout *m_stack;
    QPointer<QWidget> m_current;
    quint64 m_currentKey = 0;
    QHash<quint64, QPointer<QWidget>> m_kept;
    QWidget *m_veil;
    QVariantAnimation *m_fade = nullptr;
};
