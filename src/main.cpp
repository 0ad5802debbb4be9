// Start-up: brings the services up in a fixed order, then shows the root window.

#include "app/app.h"
#include "app/router.h"
#include "core/fonts.h"
#include "core/l10n.h"
#include "core/theme_system.h"
#include "data/backend/backend.h"
#include "data/env.h"
#include "data/me.h"
#include "data/net.h"
#include "data/store.h"
#include "platform/credential_store.h"
#include "zv_config.h"

#include <QApplication>

#include <qcoro/qcorotask.h>

#include <memory>

static QCoro::Task<> startUp(std::unique_ptr<App> *root, CredentialStore *credentials)
{
    // 2. The preferences store (and the cache's pruning).
    co_await Store::init();
    // 3. Language, theme mode and data saver.
    co_await L10n::i().load();
    // 4. Backend settings come from the build, never from the user's machine.
    Env::url = QString::fromUtf8(ZvConfig::kSupabaseUrl);
    while (Env::url.endsWith(QLatin1Char('/')))
        Env::url.chop(1);
    Env::anonKey = QString::fromUtf8(ZvConfig::kSupabaseAnonKey);
    // 5. The backend client restores a saved session.
    if (Env::configured()) {
        // It also gives the outbox the member id and its auth events.
        co_await Backend::init(Env::url, Env::anonKey, credentials);
        Router::setSessionCheck([] { return Backend::signedIn(); });
        // 6. The outbox: connectivity, a first replay (not awaited).
        co_await Net::start();
        // 7. The member's name and picture arrive later; the header follows them.
        auto refreshing = Me::refresh();
    }
    // 8. The window.
    SystemScheme::start();
    *root = std::make_unique<App>();
    (*root)->show();
}

int main(int argc, char *argv[])
{
    // 1. The toolkit, so that platform services work before the first frame.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zanvelo"));
    QApplication::setOrganizationName(QStringLiteral("Zanvelo"));
    QApplication::setApplicationVersion(Env::appVersion());
    Fonts::registerAll();

    KeychainCredentialStore credentials(QStringLiteral("Zanvelo"));
    std::unique_ptr<App> root;
    auto starting = startUp(&root, &credentials); // runs on the event loop
    return app.exec();
}
