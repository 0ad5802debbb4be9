/*
 * Checks the web site for a newer version and publishes the result in Updater::available. start()
 * creates a periodic timer that calls refresh(), which awaits checkForUpdate(); that builds the
 * query from currentVersion(), sends it through Http::send and turns a well-formed JSON answer
 * into an UpdateInfo. linkFor() and open() pick and launch the download page, and announce()
 * passes an offer to the dialog presenter installed by the UI layer. The file-level statics hold
 * the timer, the cached version string and the test overrides for version, timeout, presenter and
 * URL opener.
 */
#include "core/updater.h"

#include "data/env.h"
#include "data/http.h"
#include "data/prefs.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

Observable<std::optional<UpdateInfo>> Updater::available;

namespace {
// Created without a parent; stop() releases it and clears the pointer, so running() reports false
// and a later start() creates a new timer.
QPointer<QTimer> s_timer;
std::optional<QString> s_current;
// Test override of the build's package information.
std::optional<std::pair<std::optional<QString>, QString>> s_buildInfo;
int s_timeoutMs = Updater::kCheckTimeoutMs;
Updater::DialogPresenter s_presenter;
std::function<void(const QString &)> s_opener;

const QString kShownKey = QStringLiteral("update_shown");

// A missing or null field gives nullopt; any non-string type throws, and checkForUpdate then drops
// the whole answer.
std::optional<QString> optText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    throw std::invalid_argument(key); // a field of the wrong type spoils the answer
}
} // namespace

void Updater::start()
{
    if (!s_timer) {
        s_timer = new QTimer;
        s_timer->setInterval(kPeriodMs);
        QObject::connect(s_timer, &QTimer::timeout, [] { refresh(); });
        s_timer->start();
    }
    // Every start() checks immediately, even when the timer already exists.
    refresh();
}

void Updater::stop()
{
    if (s_timer) {
        s_timer->stop();
        s_timer->deleteLater();
        s_timer = nullptr;
    }
}

bool Updater::running()
{
    return !s_timer.isNull();
}

QCoro::Task<> Updater::refresh()
{
    std::optional<UpdateInfo> info = co_await checkForUpdate();
    // When set() reports no change, notify() still runs, so an offer identical to the last one
    // reaches listeners again; a check without an offer clears the value.
    if (info && !available.set(info))
        available.notify();
    else if (!info)
        available.set(std::nullopt);
}

QString Updater::_versionCheckUrl()
{
    return Env::siteUrl() + QStringLiteral("/api/version");
}

QString Updater::downloadUrl()
{
    return Env::siteUrl() + QStringLiteral("/download");
}

QString Updater::currentVersion()
{
    if (s_current)
        return *s_current;
    std::optional<QString> version = Env::appVersion();
    QString build = Env::buildNumber();
    if (s_buildInfo) {
        version = s_buildInfo->first;
        build = s_buildInfo->second;
    }
    // Examples: version "2.1.0" with build "14" gives "2.1.0+14"; with an empty build, "2.1.0"; no
    // version or an empty one gives "1.0.0+1". The result is cached until setVersionForTests()
    // resets it.
    if (!version || version->isEmpty())
        s_current = QStringLiteral("1.0.0+1");
    else
        s_current = build.isEmpty() ? *version : *version + QLatin1Char('+') + build;
    return *s_current;
}

QCoro::Task<std::optional<UpdateInfo>> Updater::checkForUpdate()
{
    // The version is percent-encoded so its plus sign survives the query: "2.1.0+14" is sent as
    // "current=2.1.0%2B14".
    const QString address = _versionCheckUrl() + QStringLiteral("?platform=") + _getPlatform()
                            + QStringLiteral("&current=")
                            + QString::fromUtf8(QUrl::toPercentEncoding(currentVersion()));
    QNetworkRequest req{QUrl(address)};
    req.setRawHeader("Accept", "application/json");
    const Http::Response res = co_await Http::send(req, "GET", std::nullopt, s_timeoutMs);
    if (res.status != 200)
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(res.body);
    if (!doc.isObject())
        co_return std::nullopt;
    const QJsonObject o = doc.object();
    // Only a literal JSON true counts; a missing field, a string "true" or the number 1 all mean
    // no update.
    if (o.value(QStringLiteral("updateAvailable")) != QJsonValue(true))
        co_return std::nullopt;
    try {
        UpdateInfo info;
        info.latestVersion = optText(o, "latestVersion");
        info.downloadUrl = optText(o, "downloadUrl");
        info.releaseNotes = optText(o, "releaseNotes");
        info.forceUpdate = o.value(QStringLiteral("forceUpdate")) == QJsonValue(true);
        co_return info;
    } catch (const std::invalid_argument &) {
        co_return std::nullopt;
    }
}

QString Updater::linkFor(const UpdateInfo &info)
{
    const QString https = QStringLiteral("https://");
    const QString override = Env::downloadOverride();
    // The environment override wins only when it is an https address; the site's own downloadUrl
    // is used under the same condition, and the fixed download page is the final fallback.
    if (override.startsWith(https))
        return override;
    if (info.downloadUrl.value_or(QString()).startsWith(https))
        return *info.downloadUrl;
    return downloadUrl();
}

void Updater::open(const UpdateInfo &info)
{
    const QString link = linkFor(info);
    if (s_opener)
        s_opener(link);
    else
        QDesktopServices::openUrl(QUrl(link)); // a failed launch is ignored
}

QCoro::Task<> Updater::announce(QObject *context, UpdateInfo info)
{
    const QString v = info.latestVersion.value_or(QString());
    // A forced update is shown every time; otherwise an offer whose version equals the one stored
    // under "update_shown" is skipped, and an absent version is compared as an empty string.
    if (!info.forceUpdate && Prefs::getString(kShownKey) == v)
        co_return;
    // The version is remembered before the dialog is shown, so it counts as shown even if no
    // presenter is installed.
    Prefs::setString(kShownKey, v);
    QPointer<QObject> alive(context);
    if (alive && s_presenter)
        co_await s_presenter(context, std::move(info));
}

void Updater::setDialogPresenter(DialogPresenter presenter)
{
    s_presenter = std::move(presenter);
}

void Updater::setVersionForTests(std::optional<QString> version, QString build)
{
    s_buildInfo = std::make_pair(std::move(version), std::move(build));
    s_current.reset();
}

void Updater::setTimeoutMs(int ms)
{
    // Zero or a negative value restores the default ten-second limit.
    s_timeoutMs = ms > 0 ? ms : kCheckTimeoutMs;
}

void Updater::setUrlOpener(std::function<void(const QString &)> opener)
{
    s_opener = std::move(opener);
}
