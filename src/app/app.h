#pragma once

#include <QPointer>
#include <QWidget>

class PageHost;
class QStackedLayout;
class QVariantAnimation;

// The root of the window: owns the title, the theme and the routed content.
// A language change rebuilds the whole page tree (pages reload in the new language);
// a theme or data-saver change restyles in place and keeps page state.
class App : public QWidget
{
    Q_OBJECT
public:
    explicit App(QWidget *parent = nullptr);

    PageHost *pages() const { return m_pages; }
    // Applies the theme of the current preferences to the application (palette, font).
    static void applyTheme();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onPreferences();
    void rebuildPages();
    void restyle();
    QWidget *buildConfigMessage();

    QStackedLayout *m_stack = nullptr;
    PageHost *m_pages = nullptr;
    QString m_lang;
    QWidget *m_fadeCover = nullptr;
    QVariantAnimation *m_fade = nullptr;
};
