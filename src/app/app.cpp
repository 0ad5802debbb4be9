#include "app/app.h"

#include "core/fonts.h"
#include "data/env.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

App::App(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Zanvelo"));
    setMinimumSize(320, 480);
    resize(1280, 820);
    m_stack = new QStackedLayout(this);
    rebuild();
}

void App::rebuild()
{
    QWidget *next = Env::configured() ? buildContent() : buildConfigMessage();
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = next;
}

QWidget *App::buildContent()
{
    // The routed pages take this place once the router exists.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("appContent"));
    return w;
}

QWidget *App::buildConfigMessage()
{
    // Shown instead of the pages when the build carries no backend address or key:
    // nothing can work, so say which settings are missing and how to give them.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("appConfigMessage"));
    auto *lay = new QVBoxLayout(w);
    lay->setContentsMargins(32, 32, 32, 32);
    lay->addStretch(1);
    const QString fr = QStringLiteral(
        "SUPABASE_URL / SUPABASE_ANON_KEY manquants.\n"
        "Indique-les au moment de la compilation : cmake -DSUPABASE_URL=… -DSUPABASE_ANON_KEY=…");
    const QString en = QStringLiteral(
        "SUPABASE_URL / SUPABASE_ANON_KEY missing.\n"
        "Give them when building: cmake -DSUPABASE_URL=… -DSUPABASE_ANON_KEY=…");
    for (const QString &text : {fr, en}) {
        auto *label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f(Fonts::sans());
        f.setPixelSize(15);
        label->setFont(f);
        lay->addWidget(label);
        lay->addSpacing(12);
    }
    lay->addStretch(1);
    return w;
}
