#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Leaving the program and moving inside it.

// True only for "mailto:" links and for addresses matching "^https?://" (case-sensitive):
// everything else (javascript:, file:, data:, a bare host, "HTTP://") is refused.
bool urlAllowed(const QString &url);

// Opens an allowed link with the system's handler (browser, mail client); silently ignores an
// empty or refused one and a failing launcher.
void openUrl(const QString &url);

// The system launcher, replaceable in tests (returns whether it opened something).
void setUrlLauncher(std::function<bool(const QUrl &)> launcher);

// In-app navigation for kit widgets that link to a page (a country chip opens its space).
// The router installs the opener at start-up; without one the request is dropped.
void setRouteOpener(std::function<void(const QString &path)> opener);
void openRoute(const QString &path);
