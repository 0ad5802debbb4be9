#pragma once

#include <functional>
#include <optional>

// The operating system's request that applications turn their animations off.
//
// Windows: the "Show animations in Windows" accessibility switch (client-area animations).
// Linux: GNOME's interface setting "enable-animations" (also followed by the desktops built on
// it) or KDE's global animation speed set to "instant". Elsewhere, and whenever the setting
// cannot be read, animations are allowed.
//
// The answer is read once, on first use, and kept; recheck() reads it again (for example when
// the window regains focus after the user visited the system settings).
class ReducedMotion
{
public:
    // True when the system asks for no animations.
    static bool requested();
    // Reads the setting again now; returns the new answer.
    static bool recheck();

    // Replaces the platform probe (tests). An empty function restores the real one.
    static void setProbe(std::function<bool()> probe);

    // The platform's answer, or none when this platform offers no such setting or it could not
    // be read. Exposed for diagnostics.
    static std::optional<bool> readPlatform();
};
