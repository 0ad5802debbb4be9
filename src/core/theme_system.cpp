/*
 * Tracks whether the operating system currently asks for a dark scheme and publishes it through
 * the observable returned by SystemScheme::dark(). start() installs an application-wide event
 * filter (and, on Windows, a two-second poll timer), and both call recheck(), which runs either
 * the injected test probe or realProbe() and stores any answer it gets. realProbe reads the
 * Windows user setting when it exists, else a cached sample of the platform palette.
 * effectiveBrightness turns the user's theme mode into a Brightness using that flag.
 */
#include "core/theme_system.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace {
// A palette counts as dark when its window background is less light than its window text.
bool paletteIsDark(const QPalette &p)
{
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

// Process-wide state behind SystemScheme; the QPointers become null when their objects are
// deleted, so stop() followed by start() builds them again.
struct State
{
    Observable<bool> dark{false};
    std::function<std::optional<bool>()> probe;
    std::optional<bool> platformSample; // from the platform palette, while it is not ours
    QPointer<QObject> filter;
    QPointer<QTimer> poll;
};

State &st()
{
    static State s;
    return s;
}

std::optional<bool> realProbe()
{
#ifdef Q_OS_WIN
    // On Windows the registry value 0 means apps should be dark; if the value is absent the
    // palette check below is used instead.
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                       "Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (light.isValid())
        return light.toInt() == 0;
#endif
    // Once the program has installed its own palette, the application palette says nothing
    // about the system: keep the last platform sample.
    if (qGuiApp) {
        const QPalette app = QGuiApplication::palette();
        // When the application palette equals the theme's own palette, it no longer reflects the
        // platform, so the earlier sample is kept. Until a sample exists this returns nullopt.
        if (app != currentTheme().palette)
            st().platformSample = paletteIsDark(app);
    }
    return st().platformSample;
}

class ChangeFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ThemeChange:
        case QEvent::ApplicationPaletteChange:
            // One switch reaches every window: probe once, after the burst.
            if (!m_pending) {
                m_pending = true;
                // Several windows receive the same change, so only the first event schedules a
                // recheck; the zero-delay timer runs it once the event burst has been handled.
                QTimer::singleShot(0, this, [this] {
                    m_pending = false;
                    SystemScheme::recheck();
                });
            }
            break;
        default:
            break;
        }
        // The event is never consumed; other receivers still see it.
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pending = false;
};
} // namespace

void SystemScheme::start()
{
    State &s = st();
    // A live filter means start() already ran, and without an application object there is nothing
    // to filter.
    if (s.filter || !QCoreApplication::instance())
        return;
    s.filter = new ChangeFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(s.filter);
#ifdef Q_OS_WIN
    // Parented to the filter, so deleting the filter in stop() also stops and deletes the poll.
    s.poll = new QTimer(s.filter);
    s.poll->setInterval(2000);
    QObject::connect(s.poll, &QTimer::timeout, s.filter, [] { SystemScheme::recheck(); });
    s.poll->start();
#endif
    recheck();
}

void SystemScheme::stop()
{
    delete st().filter; // also deletes the poll timer
}

const Observable<bool> &SystemScheme::dark()
{
    return st().dark;
}

void SystemScheme::recheck()
{
    State &s = st();
    const std::optional<bool> dark = s.probe ? s.probe() : realProbe();
    // A probe without an answer leaves the previous value in place rather than forcing light.
    if (dark)
        s.dark.set(*dark);
}

void SystemScheme::setProbe(std::function<std::optional<bool>()> probe)
{
    st().probe = std::move(probe);
}

Brightness effectiveBrightness(ThemeModeSetting mode)
{
    switch (mode) {
    case ThemeModeSetting::dark:
        return Brightness::dark;
    case ThemeModeSetting::system:
        return SystemScheme::dark().get() ? Brightness::dark : Brightness::light;
    case ThemeModeSetting::light:
        break;
    }
    // Light mode resolves to light, and so does any value outside the three listed cases.
    return Brightness::light;
}
