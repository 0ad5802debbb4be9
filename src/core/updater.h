#pragma once

#include "core/observable.h"

#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QObject;

// One update on offer, as the web site describes it.
struct UpdateInfo
{
    std::optional<QString> latestVersion;
    std::optional<QString> downloadUrl; // used only when it is https
    std::optional<QString> releaseNotes;
    bool forceUpdate = false;

    bool operator==(const UpdateInfo &) const = default;
};

// Asks the product web site whether a newer version exists: when the shell starts and every
// six hours. Nothing is downloaded here; the dialog and the update card open a page.
class Updater
{
public:
    static constexpr int kPeriodMs = 21600 * 1000;
    static constexpr int kCheckTimeoutMs = 10000;

    // The last check's result; each completed check overwrites it. A check that finds an
    // update always tells listeners (so a forced update is announced again).
    static Observable<std::optional<UpdateInfo>> available;

    static void start();
    static void stop();
    static bool running();
    static QCoro::Task<> refresh();
    static QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();
    static QString currentVersion();
    static QString _getPlatform() { return QStringLiteral("windows"); }
    static QString _versionCheckUrl();
    static QString downloadUrl();
    static QString linkFor(const UpdateInfo &info);
    static void open(const UpdateInfo &info);

    // Shows the dialog once per version (forced updates every time), remembering the version
    // under "update_shown". The dialog itself belongs to the UI layer, which installs it.
    static QCoro::Task<> announce(QObject *context, UpdateInfo info);
    using DialogPresenter = std::function<QCoro::Task<>(QObject *context, UpdateInfo info)>;
    static void setDialogPresenter(DialogPresenter presenter);

    // Test seams: the version the build reports ("" for none) and the time limit.
    static void setVersionForTests(std::optional<QString> version, QString build);
    static void setTimeoutMs(int ms);
    // The URL launcher (QDesktopServices by default).
    static void setUrlOpener(std::function<void(const QString &)> opener);
};
