#pragma once

#include "http/http_adapter.h"

#include <QString>
#include <QStringList>

class AuthResolver;
class Database;
class ObjectStore;
struct AuthContext;
struct Bucket;

// /storage/v1: uploads into public picture buckets, deletion by names, and public reads with
// their content type, cache headers and ETag, in the hosted storage's error shape (HTTP 400
// with the logical status as a string in "statusCode"). A member writes and deletes only in
// their own folder ("<user id>/…").
class StorageService
{
public:
    StorageService(Database &db, const AuthResolver &resolver, ObjectStore &store);

    // `rest` is the path after /storage/v1.
    HttpResponse handle(const HttpRequest &request, const QStringList &rest);

    // True for a public read, which needs no API key (pictures are shown by plain address).
    static bool isPublicRead(const HttpRequest &request, const QStringList &rest);

private:
    HttpResponse upload(const HttpRequest &request, const Bucket &bucket,
                        const QStringList &segments);
    HttpResponse download(const HttpRequest &request, const QString &bucketId,
                          const QStringList &segments);
    HttpResponse removeMany(const HttpRequest &request, const Bucket &bucket);
    HttpResponse removeOne(const HttpRequest &request, const Bucket &bucket,
                           const QStringList &segments);
    // The calling member's id; empty with `refusal` set when the caller may not write.
    QString writer(const HttpRequest &request, HttpResponse *refusal) const;

    Database &m_db;
    const AuthResolver &m_resolver;
    ObjectStore &m_store;
};
