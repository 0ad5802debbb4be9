#pragma once

// Shared by the backend client's tests.

#include "data/backend/backend_error.h"
#include "support/wait.h"

#include <QString>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace backendtest {

// The news feature's two column lists, exactly as the news module sends them.
inline const QString kPostColumns = QStringLiteral(
    "id, author_id, body, image_url, link_url, link_title, link_desc, link_site, msg_count, "
    "created_at, edited_at, author:profiles!author_id(username, avatar_url, country, "
    "verified_until)");
inline const QString kMessageColumns =
    QStringLiteral("id, post_id, author_id, reply_to, body, created_at, edited_at, "
                   "author:profiles!author_id(username, avatar_url, verified_until)");

// Runs a task and returns the BackendException it raised; fails the test when none.
template<typename T> BackendException failureOf(QCoro::Task<T> task)
{
    try {
        zvtest::wait(std::move(task));
    } catch (const BackendException &e) {
        return e;
    }
    [] { QFAIL("expected a BackendException"); }();
    return BackendException(-1, QString());
}

} // namespace backendtest
