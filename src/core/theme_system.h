#pragma once

#include "core/l10n.h"
#include "core/observable.h"
#include "core/theme.h"

#include <functional>
#include <optional>

// The operating system's colour scheme, for the "system" theme mode.
//
// Qt 6.4 has no QStyleHints::colorScheme() (6.5+), so the scheme is probed directly:
// on Windows the "AppsUseLightTheme" user setting (what the system's own apps follow),
// elsewhere the lightness of the platform's palette as Qt received it. It is probed again on
// every ThemeChange / palette-change event, and on Windows also every two seconds, since
// Qt 6.4 does not turn a scheme switch into an event there by default.
class SystemScheme
{
public:
    // Starts following the system (idempotent). Call once the application object exists and
    // before the theme's palette is installed on it.
    static void start();
    static void stop();

    // True while the system asks for a dark scheme; listeners run on each switch.
    static const Observable<bool> &dark();

    // Probes the system now and updates dark().
    static void recheck();

    // Replaces the probe (tests). It returns the system's choice, or nullopt when it has none;
    // an empty function restores the real probe.
    static void setProbe(std::function<std::optional<bool>()> probe);
};

// The brightness a theme mode resolves to now.
Brightness effectiveBrightness(ThemeModeSetting mode);
