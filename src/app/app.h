#pragma once

#include <QWidget>

class QStackedLayout;

// The root of the window: owns the title, the theme and the routed content.
class App : public QWidget
{
    Q_OBJECT
public:
    explicit App(QWidget *parent = nullptr);

    // Recreates the content (pages) from the current preferences.
    void rebuild();

private:
    QWidget *buildContent();
    QWidget *buildConfigMessage();

    QStackedLayout *m_stack = nullptr;
    QWidget *m_content = nullptr;
};
