/*
 * Routes links: openUrl accepts only the mailto, http and https prefixes, parses tolerantly and
 * hands valid URLs to the replacement launcher when one is set, else to QDesktopServices;
 * openRoute forwards a path to the installed opener. Both callbacks live in function-local statics
 * that start empty, so nothing happens until they are set.
 */
#include "ui/kit/links.h"

#include <QDesktopServices>

namespace {
std::function<bool(const QUrl &)> &launcher()
{
    static std::function<bool(const QUrl &)> fn;
    return fn;
}

std::function<void(const QString &)> &routeOpener()
{
    static std::function<void(const QString &)> fn;
    return fn;
}
} // namespace

bool urlAllowed(const QString &url)
{
    return url.startsWith(QLatin1String("mailto:")) || url.startsWith(QLatin1String("http://"))
           || url.startsWith(QLatin1String("https://"));
}

void openUrl(const QString &url)
{
    if (url.isEmpty() || !urlAllowed(url))
        return;
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return;
    if (launcher())
        launcher()(parsed);
    else
        QDesktopServices::openUrl(parsed);
}

void setUrlLauncher(std::function<bool(const QUrl &)> fn)
{
    launcher() = std::move(fn);
}

void setRouteOpener(std::function<void(const QString &)> opener)
{
    routeOpener() = std::move(opener);
}

void openRoute(const QString &path)
{
    if (routeOpener())
        routeOpener()(path);
}
