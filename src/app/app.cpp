/*
 * Builds the window's root: a stacked layout that holds either the routed PageHost or, when the
 * backend is not configured, a fixed message in its place. The theme from the current preferences
 * is applied at start and again on each change. A language change reapplies the theme and rebuilds
 * the pages. Any other preference change, or a system dark-mode change while the theme follows the
 * system, restyles in place. The restyle cross-fades from a snapshot of the old look, held by a
 * FadeCover child laid over everything.
 */
#include "app/app.h"

#include "app/page_host.h"
#include "app/router.h"
#include "core/fonts.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "core/theme_system.h"
#include "data/env.h"
#include "ui/kit/layout.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {
// The old look of the window, fading out over the restyled one.
class FadeCover : public QWidget
{
public:
    explicit FadeCover(QWidget *parent) : QWidget(parent)
    {
        // Clicks pass through the cover, so the window stays usable during the fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    QPixmap snapshot;
    qreal opacity = 1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(opacity);
        p.drawPixmap(0, 0, snapshot);
    }
};
} // namespace

App::App(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Zanvelo"));
    setMinimumSize(320, 480);
    resize(1280, 820);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The cover is a plain child and is not added to the stack, so it can lie over whatever page
    // the stack shows; restyle raises it and resizeEvent sizes it.
    m_fadeCover = new FadeCover(this);
    // Remembered so that onPreferences can tell a language change apart from any other preference
    // change.
    m_lang = L10n::i().lang();
    applyTheme();

    // With no configuration, no PageHost is made and no listener is registered, so m_pages stays
    // null and preference changes never reach this window.
    if (!Env::configured()) {
        m_stack->addWidget(buildConfigMessage());
        return;
    }
    m_pages = new PageHost(Router::i(), this);
    m_stack->addWidget(m_pages);
    L10n::i().listen(this, [this] { onPreferences(); });
    SystemScheme::dark().listen(this, [this] {
        if (L10n::i().themeMode() == ThemeModeSetting::system)
            restyle();
    });
}

void App::applyTheme()
{
    setCurrentTheme(effectiveBrightness(L10n::i().themeMode()));
    const Theme &theme = currentTheme();
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
}

void App::onPreferences()
{
    // A language change skips the fade: pages are rebuilt anyway, so a snapshot of the old texts
    // would be pointless.
    if (L10n::i().lang() != m_lang) {
        m_lang = L10n::i().lang();
        applyTheme();
        rebuildPages();
        return;
    }
    restyle();
}

void App::rebuildPages()
{
    // Every open page loses its state and loads again in the new language.
    if (m_pages)
        m_pages->rebuildCurrent();
}

void App::restyle()
{
    // Kit widgets read their colours at paint time: a repaint is enough, and pages keep state.
    auto *cover = static_cast<FadeCover *>(m_fadeCover);
    // When dur gives zero or less, or the window is hidden, the theme is applied and repainted
    // with no snapshot and no fade.
    const int ms = dur(this, 200);
    if (ms > 0 && isVisible()) {
        // The snapshot must be taken before applyTheme so that it still holds the old colours.
        cover->snapshot = grab();
        cover->setGeometry(rect());
    }
    applyTheme();
    // Every child is repainted because each one reads its colours when it paints.
    const QList<QWidget *> all = findChildren<QWidget *>();
    for (QWidget *w : all)
        w->update();
    update();
    if (ms <= 0 || !isVisible())
        return;
    // The animation is made once; its handlers use the cover as context, so they stop when the
    // cover is destroyed.
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        m_fade->setEasingCurve(QEasingCurve::Linear);
        connect(m_fade, &QVariantAnimation::valueChanged, cover, [cover](const QVariant &v) {
            cover->opacity = v.toReal();
            cover->update();
        });
        connect(m_fade, &QVariantAnimation::finished, cover, [cover] {
            cover->hide();
            // Frees the pixmap once it is no longer drawn.
            cover->snapshot = QPixmap();
        });
    }
    // Stopping first lets a second restyle in the middle of a fade start again from full opacity
    // with the new snapshot.
    m_fade->stop();
    m_fade->setDuration(ms);
    cover->opacity = 1;
    cover->raise();
    cover->show();
    m_fade->start();
}

void App::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cover is outside the layout, so it must follow the window's size by hand.
    m_fadeCover->setGeometry(rect());
}

QWidget *App::buildConfigMessage()
{
    // Shown instead of the pages when the build carries no backend address or key: nothing can
    // work, so the window says which settings are missing and how to give them, in French
    // then in English, whatever the chosen language.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("appConfigMessage"));
    auto *lay = new QVBoxLayout(w);
    lay->setContentsMargins(32, 32, 32, 32);
    lay->addStretch(1);
    auto *logo = new QLabel;
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/logo-mark.png"))
                        .scaled(64, 57, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignHCenter);
    lay->addWidget(logo);
    lay->addSpacing(20);
    const Catalogue &fr = L10n::i().catalogue(QStringLiteral("fr"));
    const Catalogue &en = L10n::i().catalogue(QStringLiteral("en"));
    const QString key = QStringLiteral("app.cfg");
    // Each text comes from the main catalogue under "app.cfg", then from the extra one; it is
    // empty if neither has it.
    for (const QString &text : {fr.main.value(key, fr.extra.value(key)),
                                en.main.value(key, en.extra.value(key))}) {
        // The first line becomes the heading and the rest the body: "A\nB\nC" gives heading "A"
        // and body "B\nC".
        const QStringList lines = text.split(QLatin1Char('\n'));
        auto *head = new QLabel(lines.value(0));
        head->setTextFormat(Qt::PlainText);
        head->setAlignment(Qt::AlignHCenter);
        head->setFont(display(c(w).ink, 20).font);
        auto *how = new QLabel(lines.mid(1).join(QLatin1Char('\n')));
        how->setTextFormat(Qt::PlainText);
        how->setWordWrap(true);
        how->setAlignment(Qt::AlignHCenter);
        // Selectable so the member can copy the setting names.
        how->setTextInteractionFlags(Qt::TextSelectableByMouse);
        how->setFont(sans(15).font);
        lay->addWidget(head);
        lay->addSpacing(6);
        lay->addWidget(how);
        lay->addSpacing(24);
    }
    lay->addStretch(1);
    return w;
}
