// Start-up: brings the services up in a fixed order, then shows the root window.

#include "app/app.h"
#include "core/fonts.h"
#include "data/env.h"
#include "zv_config.h"

#include <QApplication>

#include <qcoro/qcorotask.h>

#include <memory>

static QCoro::Task<> startUp(std::unique_ptr<App> *root)
{
    // Backend settings come from the build, never from the user's machine.
    Env::url = QString::fromUtf8(ZvConfig::kSupabaseUrl);
    while (Env::url.endsWith(QLatin1Char('/')))
        Env::url.chop(1);
    Env::anonKey = QString::fromUtf8(ZvConfig::kSupabaseAnonKey);

    *root = std::make_unique<App>();
    (*root)->show();
    co_return;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zanvelo"));
    QApplication::setOrganizationName(QStringLiteral("Zanvelo"));
    QApplication::setApplicationVersion(Env::appVersion());
    Fonts::registerAll();

    std::unique_ptr<App> root;
    auto starting = startUp(&root); // runs on the event loop; finishes before the window shows
    return app.exec();
}
