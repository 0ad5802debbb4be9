/*
 * Answers whether the system asks for no animations, caching the answer in one shared State.
 * requested() fills the cache through recheck() on first use. recheck() asks the test probe when
 * one is set, otherwise the platform reader, and treats an unreadable setting as animations
 * allowed. setProbe() clears the cache so the next requested() reads again through the new source.
 */
#include "platform/reduced_motion.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {
struct State
{
    std::function<bool()> probe;
    std::optional<bool> cached;
};

State &state()
{
    static State s;
    return s;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// GNOME and the desktops built on its settings schema (Unity, Budgie, Pantheon, Cinnamon's
// GNOME layer): `gsettings` answers "true"/"false". Bounded wait so a stuck D-Bus never
// delays start-up by more than a moment.
std::optional<bool> gnomeAnimationsDisabled()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return std::nullopt;
    QProcess proc;
    proc.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("enable-animations")});
    // Waits at most 800 ms; on timeout the process is killed and given 200 ms to exit, and the
    // answer is unknown.
    if (!proc.waitForFinished(800)) {
        proc.kill();
        proc.waitForFinished(200);
        return std::nullopt;
    }
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        return std::nullopt;
    const QByteArray out = proc.readAllStandardOutput().trimmed();
    // The setting names enabled animations, so its false means reduced motion is requested.
    if (out == "false")
        return true;
    if (out == "true")
        return false;
    return std::nullopt;
}

// KDE Plasma: "Animation speed: Instant" writes AnimationDurationFactor=0 to kdeglobals.
std::optional<bool> kdeAnimationsDisabled()
{
    const QString file = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                QStringLiteral("kdeglobals"));
    if (file.isEmpty())
        return std::nullopt;
    QSettings kde(file, QSettings::IniFormat);
    const QVariant factor = kde.value(QStringLiteral("KDE/AnimationDurationFactor"));
    // A kdeglobals file without the key means the default speed, so animations count as allowed
    // rather than unknown.
    if (!factor.isValid())
        return false;
    bool ok = false;
    const double value = factor.toDouble(&ok);
    // A factor of 0 (or below) means instant animations; an unreadable value gives no answer.
    return ok ? std::optional<bool>(value <= 0.0) : std::nullopt;
}
#endif
} // namespace

std::optional<bool> ReducedMotion::readPlatform()
{
#if defined(Q_OS_WIN)
    BOOL enabled = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0))
        return std::nullopt;
    return enabled == FALSE;
#elif defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Any desktop name containing KDE goes to kdeglobals; an unset or empty variable gives no
    // answer; every other desktop is asked through gsettings.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    if (desktop.contains("KDE"))
        return kdeAnimationsDisabled();
    if (desktop.isEmpty())
        return std::nullopt;
    return gnomeAnimationsDisabled();
#else
    return std::nullopt;
#endif
}

bool ReducedMotion::requested()
{
    State &s = state();
    if (!s.cached)
        recheck();
    return *s.cached;
}

bool ReducedMotion::recheck()
{
    State &s = state();
    s.cached = s.probe ? s.probe() : readPlatform().value_or(false);
    return *s.cached;
}

void ReducedMotion::setProbe(std::function<bool()> probe)
{
    State &s = state();
    s.probe = std::move(probe);
    s.cached.reset();
}
