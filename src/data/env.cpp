/*
 * Builds the backend and web site addresses from the static settings. url and anonKey start empty
 * and are assigned at start-up, so apiBase and storagePrefix give usable addresses only after
 * that, while site starts from the build value.
 */
#include "data/env.h"

#include "zv_config.h"

QString Env::url;
QString Env::anonKey;
QString Env::site = QString::fromUtf8(ZvConfig::kSiteUrl);

QString Env::apiBase()
{
    return url + QStringLiteral("/functions/v1/api");
}

QString Env::storagePrefix(const QString &bucket)
{
    return url + QStringLiteral("/storage/v1/object/public/") + bucket + QLatin1Char('/');
}

// Drops every trailing slash, not just one, so "a//" becomes "a".
static QString withoutTrailingSlash(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

QString Env::siteUrl()
{
    return withoutTrailingSlash(site);
}

QString Env::downloadOverride()
{
    return QString::fromUtf8(ZvConfig::kDownloadUrl).trimmed();
}

QString Env::appVersion()
{
    return QString::fromUtf8(ZvConfig::kAppVersion);
}

QString Env::buildNumber()
{
    return QString::fromUtf8(ZvConfig::kBuildNumber);
}
