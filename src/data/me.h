#pragma once

#include "core/observable.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the chrome shows of the signed-in member: name and picture.
class Me
{
public:
    static inline Observable<std::optional<QString>> username;
    static inline Observable<std::optional<QString>> avatar;

    // Reloads both from the member's profile (cached); any failure keeps them as they were.
    // Signed out: clears them.
    static QCoro::Task<> refresh();
    static void set(const std::optional<QJsonObject> &profile);
    static void clear() { set(std::nullopt); }
};
