/*
 * Turns failures into translated messages for the user. errText sends media exceptions to a fixed
 * key per problem and API exceptions to a key chosen by network state, server code or status; any
 * other exception has its what() text matched against known fragments by friendlyError. savedMsg
 * gives the confirmation text after a save, depending on whether it reached the server.
 */
#include "core/utils_errors.h"

#include "core/l10n.h"
#include "data/api_client.h"
#include "data/media_errors.h"

#include <QStringList>

namespace {

QString mediaText(MediaProblem problem)
{
    switch (problem) {
    case MediaProblem::type:
        return t(QStringLiteral("av.err.type"));
    case MediaProblem::size:
        return t(QStringLiteral("av.err.size"));
    case MediaProblem::read:
        return t(QStringLiteral("av.err.read"));
    case MediaProblem::offline:
        return t(QStringLiteral("err.photo.net"));
    case MediaProblem::denied:
        return t(QStringLiteral("err.denied"));
    case MediaProblem::missing:
        return t(QStringLiteral("err.bucket"));
    }
    // Reached only by a value outside the listed problems.
    return t(QStringLiteral("err.generic"));
}

QString apiText(const ApiException &e)
{
    // A status of 0 is treated as a failure without an HTTP answer: a full offline queue gets its
    // own message and anything else is a network error.
    if (e.status == 0) {
        return e.message == QLatin1String("queue_full") ? t(QStringLiteral("off.full"))
                                                        : t(QStringLiteral("err.net"));
    }
    static const QList<std::pair<QString, QString>> kCodes = {
        {QStringLiteral("non_authentifie"), QStringLiteral("err.session")},
        {QStringLiteral("interdit"), QStringLiteral("err.forbidden")},
        {QStringLiteral("doublon"), QStringLiteral("err.dup")},
        {QStringLiteral("trop_de_requetes"), QStringLiteral("err.rate")},
        {QStringLiteral("trop_gros"), QStringLiteral("err.toobig")},
        {QStringLiteral("interne"), QStringLiteral("err.server")},
    };
    // A known server code takes priority over the status; e.g. code "doublon" with status 409
    // gives the duplicate message.
    if (e.code) {
        for (const auto &[code, key] : kCodes) {
            if (*e.code == code)
                return t(key);
        }
    }
    if (e.status >= 500)
        return t(QStringLiteral("err.server"));
    // An unknown code with a status below 500 shows the server's own message as it is.
    return e.message;
}

} // namespace

QString errText(const std::exception &error)
{
    if (const auto *media = dynamic_cast<const MediaException *>(&error))
        return mediaText(media->problem);
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return apiText(*api);
    // Exceptions of any other type are classified by the wording of their what() text.
    return friendlyError(QString::fromUtf8(error.what()));
}

QString errText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errText(e);
    } catch (...) {
    }
    // A null pointer or an exception not derived from std::exception produces the generic message.
    return friendlyError(QString());
}

QString friendlyError(const QString &message)
{
    struct Group
    {
        QStringList fragments;
        QString key;
    };
    // First matching group wins, so the order matters.
    static const QList<Group> kGroups = {
        {{QStringLiteral("invalid login"), QStringLiteral("invalid credentials")},
         QStringLiteral("err.creds")},
        {{QStringLiteral("already registered"), QStringLiteral("already exists"),
          QStringLiteral("duplicate")},
         QStringLiteral("err.exists")},
        {{QStringLiteral("rate limit"), QStringLiteral("too many"),
          QStringLiteral("over_email_send_rate_limit")},
         QStringLiteral("err.rate")},
        {{QStringLiteral("fetch"), QStringLiteral("network"), QStringLiteral("failed host"),
          QStringLiteral("timeout"), QStringLiteral("socket"), QStringLiteral("clientexception")},
         QStringLiteral("err.net")},
        {{QStringLiteral("weak"), QStringLiteral("password should")}, QStringLiteral("err.pass")},
    };
    // Matching is by case-insensitive substring: "User already registered" gives err.exists, and
    // "Connection timeout" gives err.net.
    const QString lower = message.toLower();
    for (const Group &g : kGroups) {
        for (const QString &fragment : g.fragments) {
            if (lower.contains(fragment))
                return t(g.key);
        }
    }
    return t(QStringLiteral("err.generic"));
}

QString savedMsg(bool sent)
{
    if (sent)
        return t(QStringLiteral("ui.saved"));
    // An unsent save reads as the offline badge joined to the pending-sync text, e.g. "badge ·
    // pending".
    return t(QStringLiteral("off.badge")) + QStringLiteral(" · ")
           + t(QStringLiteral("sync.pending"));
}
