/*
 * Keeps the header's name and picture in step with the signed-in member's profile. refresh loads
 * the profile, and set copies its two string fields into the observables. A missing profile, or a
 * field that is not text, sets the observable to none.
 */
#include "data/me.h"

#include "data/repo.h"

namespace {
// A missing profile or a non-string value, including JSON null, gives none.
std::optional<QString> textOf(const std::optional<QJsonObject> &profile, const char *key)
{
    if (!profile)
        return std::nullopt;
    const QJsonValue v = profile->value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}
} // namespace

QCoro::Task<> Me::refresh()
{
    if (!Repo::signedIn()) {
        clear();
        co_return;
    }
    try {
        const std::optional<QJsonObject> profile = co_await Repo::myProfile();
        set(profile);
    } catch (...) {
        // The header keeps what it showed.
    }
}

void Me::set(const std::optional<QJsonObject> &profile)
{
    avatar.set(textOf(profile, "avatar_url"));
    username.set(textOf(profile, "username"));
}
