#pragma once

#include "data/backend/backend_request.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Object storage: pictures in public buckets. A refusal of the storage is a
// BackendException whose storageStatus holds the storage's own status text ("404" for a
// missing bucket, "413" for a file too large, "403" for a refused write …); a failure
// without an answer has status 0 and no storageStatus.
class Storage
{
public:
    // Stores the bytes as bucket/path and returns the object's key ("bucket/path").
    static QCoro::Task<QString> upload(QString bucket, QString path, QByteArray bytes,
                                       QString contentType, int cacheSeconds, bool upsert);
    // Deletes the named objects; returns the rows of those that existed.
    static QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths);
    // The public address of an object of a public bucket (no request).
    static QString publicUrl(const QString &bucket, const QString &path);

    // The requests as they go on the wire. An object path loses its leading, trailing and
    // repeated slashes; a "." or ".." segment is refused (BackendException, status 400).
    static BackendRequest uploadRequest(const QString &bucket, const QString &path,
                                        const QByteArray &bytes, const QString &contentType,
                                        int cacheSeconds, bool upsert);
    static BackendRequest removeRequest(const QString &bucket, const QStringList &paths);
};
