/*
 * Serves the storage routes: public and plain object downloads, uploads by POST or PUT, and
 * deletes of one object or of a list. handle reads the path after the storage prefix, where
 * rest[0] is "object" and rest[1] is "public" or the bucket id, and passes the request to
 * download, upload, removeOne or removeMany. Writes need a signed-in member from AuthResolver;
 * writer turns any other caller into a refusal. ObjectStore holds the files and rows, and row
 * changes run inside Database transactions. Any exception becomes one generic 500 response.
 */
#include "storage/storage_service.h"

#include "core/auth_context.h"
#include "core/database.h"
#include "core/log.h"
#include "storage/object_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

constexpr int kMaxPrefixes = 1000;
constexpr int kMaxCacheControl = 200;

// Every refusal of an object route is HTTP 400 carrying the logical status as a string;
// only the server's own failures are 500.
HttpResponse storageError(const QString &statusCode, const QString &code, const QString &error,
                          const QString &message)
{
    // A missing bucket, for example, carries statusCode "404" in the body but is sent with HTTP
    // 400; only "500" keeps its own HTTP status.
    return HttpResponse::json(statusCode == QLatin1String("500") ? 500 : 400,
                              QJsonObject{{QStringLiteral("statusCode"), statusCode},
                                          {QStringLiteral("code"), code},
                                          {QStringLiteral("error"), error},
                                          {QStringLiteral("message"), message}});
}

HttpResponse noSuchBucket()
{
    return storageError(QStringLiteral("404"), QStringLiteral("NoSuchBucket"),
                        QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
}

HttpResponse noSuchKey()
{
    return storageError(QStringLiteral("404"), QStringLiteral("NoSuchKey"),
                        QStringLiteral("not_found"), QStringLiteral("Object not found"));
}

HttpResponse rowRuleRefusal()
{
    return storageError(QStringLiteral("403"), QStringLiteral("AccessDenied"),
                        QStringLiteral("Unauthorized"),
                        QStringLiteral("new row violates row-level security policy"));
}

HttpResponse invalidKey(const QStringList &segments, const QString &why)
{
    return storageError(QStringLiteral("400"), QStringLiteral("InvalidKey"),
                        QStringLiteral("Invalid Input"),
                        QStringLiteral("Invalid key: %1 (%2)")
                            .arg(segments.join(QLatin1Char('/')).left(200), why));
}

QByteArray httpDate(const QString &iso)
{
    // A timestamp that does not parse falls back to the current time rather than producing an
    // empty header.
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::currentDateTimeUtc();
    // The C locale keeps day and month names in English, which the HTTP date format requires
    // whatever the machine's locale.
    return QLocale::c()
        .toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// A file name for Content-Disposition: printable ASCII without quotes or separators.
QByteArray safeFileName(const QString &name)
{
    QByteArray out;
    for (const QChar c : name) {
        // Code points 33 to 126 are kept except the four listed. Space, control characters and
        // every non-ASCII character each become one underscore, so "my photo.png" becomes
        // "my_photo.png".
        const ushort u = c.unicode();
        out += (u > 32 && u < 127 && c != QLatin1Char('"') && c != QLatin1Char('\\') &&
                c != QLatin1Char(';') && c != QLatin1Char('/'))
                   ? char(u)
                   : '_';
    }
    // Cut to 150 bytes, which is also 150 characters since each character maps to one byte.
    return out.left(150);
}

} // namespace

StorageService::StorageService(Database &db, const AuthResolver &resolver, ObjectStore &store)
    : m_db(db), m_resolver(resolver), m_store(store)
{}

bool StorageService::isPublicRead(const HttpRequest &request, const QStringList &rest)
{
    // Needs at least three parts, so object/public/<bucket> with no name still reaches download,
    // where the empty name is refused as an invalid key.
    return request.method == "GET" && rest.size() >= 3 && rest[0] == QLatin1String("object") &&
           rest[1] == QLatin1String("public");
}

HttpResponse StorageService::handle(const HttpRequest &request, const QStringList &rest)
{
    try {
        // Public reads need no token.
        if (isPublicRead(request, rest))
            return download(request, rest[2], rest.mid(3));
        if (rest.size() >= 2 && rest[0] == QLatin1String("object") &&
            rest[1] != QLatin1String("public")) {
            const QStringList segments = rest.mid(2);
            const QByteArray &m = request.method;
            // A GET on object/<bucket>/<name> is served like the public route, also without a
            // token check.
            if (m == "GET" && !segments.isEmpty())
                return download(request, rest[1], segments);
            if (m == "POST" || m == "PUT" || m == "DELETE") {
                const Bucket *bucket = ObjectStore::bucket(rest[1]);
                HttpResponse refusal;
                // A bad token is refused before anything else, as the hosted service does.
                if (m_resolver.fromRequest(request).isInvalid() && writer(request, &refusal).isEmpty())
                    return refusal;
                // The bucket is checked after the token, so a bad token on an unknown bucket gets
                // the token refusal.
                if (!bucket)
                    return noSuchBucket();
                // DELETE on the bucket itself removes the list given in the body; with a name it
                // removes that one object.
                if (m == "DELETE")
                    return segments.isEmpty() ? removeMany(request, *bucket)
                                              : removeOne(request, *bucket, segments);
                // POST or PUT without a name falls through to the 404 below.
                if (!segments.isEmpty())
                    return upload(request, *bucket, segments);
            }
        }
        // Every request not matched above, including other methods, gets this route-not-found
        // reply with a real HTTP 404.
        return HttpResponse::json(
            404, QJsonObject{{QStringLiteral("statusCode"), QStringLiteral("404")},
                             {QStringLiteral("error"), QStringLiteral("Not Found")},
                             {QStringLiteral("message"),
                              QStringLiteral("Route %1:%2 not found")
                                  .arg(QString::fromLatin1(request.method), request.path)}});
    } catch (const std::exception &e) {
        // Reached, for example, when ObjectStore::put throws. The cause is logged, but the client
        // sees only a generic 500.
        Log::error(QStringLiteral("storage: failure on %1 %2: %3")
                       .arg(QString::fromLatin1(request.method), request.path,
                            QString::fromUtf8(e.what())));
        return storageError(QStringLiteral("500"), QStringLiteral("InternalError"),
                            QStringLiteral("internal"), QStringLiteral("Internal Server Error"));
    }
}

QString StorageService::writer(const HttpRequest &request, HttpResponse *refusal) const
{
    const AuthContext auth = m_resolver.fromRequest(request);
    // Callers treat an empty result as refused; both other branches set *refusal before returning
    // one.
    if (auth.isUser())
        return auth.userId;
    // A valid token that is not a member, such as the anon key, gets the same row-level refusal as
    // a write into someone else's folder.
    if (!auth.isInvalid()) {
        *refusal = rowRuleRefusal(); // the public key writes nothing
        return QString();
    }
    QString message;
    // Known token problems get fixed texts; any other problem uses the context's own description.
    switch (auth.problem) {
    case AuthContext::Problem::Expired:
        message = QStringLiteral("\"exp\" claim timestamp check failed");
        break;
    case AuthContext::Problem::BadSignature:
        message = QStringLiteral("signature verification failed");
        break;
    case AuthContext::Problem::Malformed:
        message = QStringLiteral("jwt malformed");
        break;
    default:
        message = auth.problemText();
    }
    *refusal = storageError(QStringLiteral("403"), QStringLiteral("AccessDenied"),
                            QStringLiteral("Unauthorized"), message);
    return QString();
}

HttpResponse StorageService::upload(const HttpRequest &request, const Bucket &bucket,
                                    const QStringList &segments)
{
    // The checks run in this order, each with its own refusal: name, caller, folder, size, type,
    // cache-control, metadata, and only then the database.
    const QString why = ObjectStore::nameProblem(segments);
    if (!why.isEmpty())
        return invalidKey(segments, why);
    HttpResponse refusal;
    const QString uid = writer(request, &refusal);
    if (uid.isEmpty())
        return refusal;
    // The first path part must be the caller's id, as in <uid>/avatar.png; any other first part is
    // refused as a row rule.
    if (segments.first() != uid)
        return rowRuleRefusal(); // only into the member's own folder
    // A missing or non-numeric Content-Length reads as 0, so the body's own size is checked as
    // well. Both must stay within the bucket limit, which is inclusive.
    const qint64 declared = request.header("content-length").trimmed().toLongLong();
    if (declared > bucket.maxBytes || request.body.size() > bucket.maxBytes)
        return storageError(QStringLiteral("413"), QStringLiteral("EntityTooLarge"),
                            QStringLiteral("Payload too large"),
                            QStringLiteral("The object exceeded the maximum allowed size"));
    // Parameters after ';' are dropped and the type is lower-cased, so "image/PNG; charset=x"
    // becomes "image/png".
    QString type = QString::fromLatin1(request.header("content-type"))
                       .section(QLatin1Char(';'), 0, 0)
                       .trimmed()
                       .toLower();
    // None of the buckets accepts the octet-stream default, so an upload without a type ends in
    // 415.
    if (type.isEmpty())
        type = QStringLiteral("application/octet-stream");
    if (!bucket.mimeTypes.contains(type))
        return storageError(QStringLiteral("415"), QStringLiteral("InvalidMimeType"),
                            QStringLiteral("invalid_mime_type"),
                            QStringLiteral("mime type %1 is not supported").arg(type.left(100)));
    QString cacheControl = QString::fromLatin1(request.header("cache-control")).trimmed();
    if (cacheControl.isEmpty())
        cacheControl = QStringLiteral("no-cache");
    // The length limit is checked after the no-cache default is applied, so an absent header
    // always passes.
    if (cacheControl.size() > kMaxCacheControl)
        return storageError(QStringLiteral("400"), QStringLiteral("InvalidRequest"),
                            QStringLiteral("Invalid Input"),
                            QStringLiteral("cache-control is too long"));
    QJsonObject metadata;
    const QByteArray rawMetadata = request.header("x-metadata").trimmed();
    if (!rawMetadata.isEmpty()) {
        // The header must be base64 of a JSON object. Anything that does not decode and parse to
        // an object, including arrays and scalars, is refused.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromBase64(rawMetadata));
        if (!doc.isObject())
            return storageError(QStringLiteral("400"), QStringLiteral("InvalidRequest"),
                                QStringLiteral("Invalid Input"),
                                QStringLiteral("x-metadata must be base64-encoded JSON"));
        metadata = doc.object();
    }
    const QString name = segments.join(QLatin1Char('/'));
    // Only the text true, in any case, turns on upsert; any other value leaves it off.
    const bool upsert = request.header("x-upsert").trimmed().toLower() == "true";
    // The lookup and the write share one transaction, so the existence and owner checks hold for
    // the row that is written.
    return m_db.transaction([&]() -> HttpResponse {
        const std::optional<StoredObject> existing = m_store.find(bucket.id, name);
        // PUT only replaces, so it needs an existing object and ignores x-upsert. POST creates,
        // and replaces only with x-upsert: true.
        if (request.method == "PUT" && !existing)
            return noSuchKey();
        if (existing && request.method == "POST" && !upsert)
            return storageError(QStringLiteral("409"), QStringLiteral("KeyAlreadyExists"),
                                QStringLiteral("Duplicate"),
                                QStringLiteral("The resource already exists"));
        // Replacing is limited to the owner, even with upsert.
        if (existing && existing->ownerId != uid)
            return rowRuleRefusal();
        // A throw from put leaves the lambda, ends the transaction, and is caught in handle as a
        // 500.
        const StoredObject o =
            m_store.put(bucket, name, uid, request.body, type, cacheControl, metadata);
        return HttpResponse::json(
            200, QJsonObject{{QStringLiteral("Id"), o.id}, {QStringLiteral("Key"), o.key()}});
    });
}

HttpResponse StorageService::download(const HttpRequest &request, const QString &bucketId,
                                      const QStringList &segments)
{
    // Refusals come in the order bucket, name, lookup, so an unknown bucket takes precedence over
    // a bad name.
    if (!ObjectStore::bucket(bucketId))
        return noSuchBucket();
    const QString why = ObjectStore::nameProblem(segments);
    if (!why.isEmpty())
        return invalidKey(segments, why);
    const std::optional<StoredObject> o = m_store.find(bucketId, segments.join(QLatin1Char('/')));
    if (!o)
        return noSuchKey();
    // Shared by the 304 and 200 replies. nosniff and the sandbox policy keep a stored file from
    // being read as another type or run as an active page.
    const auto common = [&o](HttpResponse r) {
        r.withHeader("Cache-Control", o->cacheControl.toLatin1())
            .withHeader("ETag", o->etag.toLatin1())
            .withHeader("Last-Modified", httpDate(o->updatedAt))
            .withHeader("X-Content-Type-Options", "nosniff")
            .withHeader("Content-Security-Policy", "default-src 'none'; sandbox");
        return r;
    };
    const QByteArray match = request.header("if-none-match").trimmed();
    if (!match.isEmpty()) {
        // If-None-Match may list several tags. "*", the exact ETag or its weak W/ form each match
        // and give a 304 with no body.
        for (const QByteArray &tag : match.split(',')) {
            const QByteArray t = tag.trimmed();
            if (t == "*" || t == o->etag.toLatin1() || t == "W/" + o->etag.toLatin1())
                return common(HttpResponse::empty(304));
        }
    }
    // Bytes are read only when no tag matched.
    const std::optional<QByteArray> bytes = m_store.read(*o);
    if (!bytes)
        return storageError(QStringLiteral("500"), QStringLiteral("InternalError"),
                            QStringLiteral("internal"),
                            QStringLiteral("The object's bytes cannot be read"));
    HttpResponse r = common(HttpResponse::bytes(200, *bytes, o->contentType.toLatin1()));
    // A download parameter, even without a value, adds an attachment header. An empty value uses
    // the last path part as the file name, so ?download on <uid>/a b.png gives filename "a_b.png".
    if (request.hasQuery(QStringLiteral("download"))) {
        QString file = request.query(QStringLiteral("download"));
        if (file.isEmpty())
            file = segments.last();
        r.withHeader("Content-Disposition",
                     "attachment; filename=\"" + safeFileName(file) + '"');
    }
    return r;
}

HttpResponse StorageService::removeMany(const HttpRequest &request, const Bucket &bucket)
{
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    // doc.object() is an empty object when the body is not one, so this lookup is harmless before
    // the isObject check.
    const QJsonValue prefixes = doc.object().value(QStringLiteral("prefixes"));
    const auto badRequest = [](const QString &message) {
        return storageError(QStringLiteral("400"), QStringLiteral("InvalidRequest"),
                            QStringLiteral("Bad Request"), message);
    };
    if (!doc.isObject() || !prefixes.isArray())
        return badRequest(QStringLiteral("body must have required property 'prefixes'"));
    const QJsonArray list = prefixes.toArray();
    // Between 1 and 1000 entries, both included.
    if (list.isEmpty() || list.size() > kMaxPrefixes)
        return badRequest(
            QStringLiteral("body/prefixes must hold 1 to %1 names").arg(kMaxPrefixes));
    QStringList names;
    for (const QJsonValue &v : list) {
        // One non-string entry refuses the whole request, whereas invalid names are only dropped.
        if (!v.isString())
            return badRequest(QStringLiteral("body/prefixes/ must be string"));
        // Empty parts are skipped, so "a//b/" is checked and matched as a/b.
        const QStringList segments = v.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A name no upload could have made matches nothing.
        if (ObjectStore::nameProblem(segments).isEmpty())
            names.append(segments.join(QLatin1Char('/')));
    }
    const AuthContext auth = m_resolver.fromRequest(request);
    QJsonArray out;
    // Body checks come first; after them, a caller who is not a member gets an empty list with
    // 200. Invalid tokens never get here, because handle refuses them.
    if (!auth.isUser())
        return HttpResponse::json(200, out); // the public key sees nothing it may delete
    // All removals share one transaction. The reply lists only the objects that existed and
    // belonged to the caller.
    m_db.transaction([&] {
        for (const StoredObject &o : m_store.remove(bucket.id, names, auth.userId))
            out.append(o.toJson());
    });
    return HttpResponse::json(200, out);
}

HttpResponse StorageService::removeOne(const HttpRequest &request, const Bucket &bucket,
                                       const QStringList &segments)
{
    const QString why = ObjectStore::nameProblem(segments);
    if (!why.isEmpty())
        return invalidKey(segments, why);
    HttpResponse refusal;
    const QString uid = writer(request, &refusal);
    if (uid.isEmpty())
        return refusal;
    const QString name = segments.join(QLatin1Char('/'));
    // remove returns nothing both for a missing name and for another member's object, so both get
    // NoSuchKey.
    const bool removed = m_db.transaction(
        [&] { return !m_store.remove(bucket.id, {name}, uid).isEmpty(); });
    if (!removed)
        return noSuchKey();
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully deleted")}});
}
