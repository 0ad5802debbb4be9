/*
 * Turns object-storage calls into REST requests. Object names are split into checked segments and
 * encoded. Uploads and deletes go through Backend::send with a test that recognises a refused
 * token, and error bodies become a BackendException that carries the storage's own status.
 * publicUrl only builds an address and sends nothing. The request builders are separate from the
 * coroutines, so the wire form can be produced without sending it.
 */
#include "data/backend/storage.h"

#include "data/backend/backend.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

QStringList segmentsOf(const QString &path)
{
    // SkipEmptyParts drops leading, trailing and repeated slashes: "/a//b/" gives ["a", "b"].
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &p : parts) {
        // Dot segments are refused rather than dropped, so a name such as "a/../b" cannot point at
        // another object or outside its bucket once the address is resolved.
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            throw BackendException(400, QStringLiteral("Invalid object name: %1").arg(path),
                                   QStringLiteral("InvalidKey"), QStringLiteral("400"));
    }
    // A path that is empty or made only of slashes names no object, and would otherwise address
    // the bucket itself.
    if (parts.isEmpty())
        throw BackendException(400, QStringLiteral("Invalid object name: %1").arg(path),
                               QStringLiteral("InvalidKey"), QStringLiteral("400"));
    return parts;
}

// Bucket and object path as encoded path segments: a name can never leave its bucket.
QString objectPath(const QString &bucket, const QString &path)
{
    QStringList encoded{QString::fromUtf8(BackendWire::encode(bucket))};
    for (const QString &segment : segmentsOf(path))
        encoded.append(QString::fromUtf8(BackendWire::encode(segment)));
    return encoded.join(QLatin1Char('/'));
}

// The storage answers most refusals with HTTP 400 and the real status in the body.
BackendException storageError(const Http::Response &res)
{
    // When the body is not a JSON object, toObject gives an empty object and every lookup below
    // falls back to its default.
    const QJsonObject o = BackendWire::fromJson(res.body).toObject();
    QString status;
    const QJsonValue sc = o.value(QStringLiteral("statusCode"));
    // statusCode may come as text or as a number. A 400 answer with statusCode "404" gives status
    // "404"; with no statusCode, the HTTP status itself is used.
    if (sc.isString())
        status = sc.toString();
    else if (sc.isDouble())
        status = QString::number(sc.toInt());
    if (status.isEmpty())
        status = QString::number(res.status);
    QString message = QStringLiteral("Erreur ") + status;
    // The first non-empty text of "message", then "error", wins; otherwise the message stays
    // "Erreur <status>".
    for (const char *key : {"message", "error"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) {
            message = v.toString();
            break;
        }
    }
    // The code is taken from "code", else from "error", which may also have supplied the message.
    std::optional<QString> code;
    if (o.value(QStringLiteral("code")).isString())
        code = o.value(QStringLiteral("code")).toString();
    else if (o.value(QStringLiteral("error")).isString())
        code = o.value(QStringLiteral("error")).toString();
    return BackendException(res.status, message, code, status);
}

// A refusal of the token itself (expired or invalid), as opposed to a refused write.
bool tokenRefused(const Http::Response &res)
{
    if (res.status == 401)
        return true;
    // A success, or a failure with no answer at all (status 0), never counts as a refused token.
    if (res.ok() || res.status == 0)
        return false;
    const BackendException e = storageError(res);
    static const QRegularExpression expired(QStringLiteral(R"(\bexp\b|expired|InvalidJWT)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The storage wraps token errors in other statuses. A body status of "401" counts as refused,
    // and so does a "403" whose message or code mentions exp, expired or InvalidJWT. Any other 403
    // is a refused write. Example: HTTP 400 with statusCode "403" and message "jwt expired" gives
    // true.
    return e.storageStatus == QLatin1String("401") ||
           (e.storageStatus == QLatin1String("403") &&
            (expired.match(e.message).hasMatch() ||
             expired.match(e.code.value_or(QString())).hasMatch()));
}

QCoro::Task<QJsonValue> run(BackendRequest request)
{
    // tokenRefused is Backend::send's test for a refused token, and storageError builds the
    // exception for a failed answer.
    const Http::Response res = co_await Backend::send(std::move(request), tokenRefused);
    co_return Backend::answerOf(res, &storageError);
}

} // namespace

BackendRequest Storage::uploadRequest(const QString &bucket, const QString &path,
                                      const QByteArray &bytes, const QString &contentType,
                                      int cacheSeconds, bool upsert)
{
    BackendRequest r;
    r.verb = "POST";
    r.url = BackendWire::url(Backend::url(),
                             QStringLiteral("/storage/v1/object/") + objectPath(bucket, path));
    r.headers.emplaceBack("x-upsert", upsert ? "true" : "false");
    // A negative cacheSeconds becomes max-age=0.
    r.headers.emplaceBack("cache-control", "max-age=" + QByteArray::number(qMax(0, cacheSeconds)));
    // An empty content type falls back to application/octet-stream.
    r.headers.emplaceBack("content-type", contentType.isEmpty()
                                              ? QByteArray("application/octet-stream")
                                              : contentType.toUtf8());
    r.body = bytes;
    return r;
}

BackendRequest Storage::removeRequest(const QString &bucket, const QStringList &paths)
{
    QJsonArray prefixes;
    for (const QString &p : paths)
        prefixes.append(segmentsOf(p).join(QLatin1Char('/')));
    BackendRequest r;
    r.verb = "DELETE";
    r.url = BackendWire::url(Backend::url(), QStringLiteral("/storage/v1/object/") +
                                                 QString::fromUtf8(BackendWire::encode(bucket)));
    r.headers.emplaceBack("Content-Type", "application/json");
    r.body = BackendWire::toJson(QJsonObject{{QStringLiteral("prefixes"), prefixes}});
    return r;
}

QCoro::Task<QString> Storage::upload(QString bucket, QString path, QByteArray bytes,
                                     QString contentType, int cacheSeconds, bool upsert)
{
    BackendRequest r = uploadRequest(bucket, path, bytes, contentType, cacheSeconds, upsert);
    const QJsonValue answer = co_await run(std::move(r));
    const QString key = answer.toObject().value(QStringLiteral("Key")).toString();
    // When the answer has no Key, the key is rebuilt from the bucket and the normalised path:
    // bucket "avatars" with path "/u1//a.png" gives "avatars/u1/a.png".
    co_return key.isEmpty() ? bucket + QLatin1Char('/') + segmentsOf(path).join(QLatin1Char('/'))
                            : key;
}

QCoro::Task<QJsonArray> Storage::remove(QString bucket, QStringList paths)
{
    // An empty list returns at once without sending a request.
    if (paths.isEmpty())
        co_return QJsonArray();
    BackendRequest r = removeRequest(bucket, paths);
    co_return (co_await run(std::move(r))).toArray();
}

QString Storage::publicUrl(const QString &bucket, const QString &path)
{
    QStringList segments;
    // Unlike objectPath, this does no checking: "." and ".." are not refused, and an empty path
    // yields an address that ends with the bucket and a slash.
    for (const QString &s : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments.append(QString::fromUtf8(BackendWire::encode(s)));
    return Backend::url() + QStringLiteral("/storage/v1/object/public/") +
           QString::fromUtf8(BackendWire::encode(bucket)) + QLatin1Char('/') +
           segments.join(QLatin1Char('/'));
}
