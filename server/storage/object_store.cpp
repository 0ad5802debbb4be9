/*
 * Keeps uploaded pictures as files named by version ids under a storage root, one folder per fixed
 * bucket, with each object's metadata in the storage_objects table. prepare must run first: it
 * creates the folders, records the root's canonical path that later folder checks compare against,
 * deletes files without a row and empties the trash table. put writes a new version file and then
 * upserts the row, find and read look up rows and bytes, remove deletes rows owned by the caller,
 * and purgeTrash deletes the files listed in storage_trash. StoredObject turns a row into the
 * shape returned to clients.
 */
#include "storage/object_store.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kMaxNameLength = 1024;
constexpr int kMaxSegmentLength = 255;

// One shared list for all three buckets; only these four picture types are accepted anywhere.
const QStringList &pictureTypes()
{
    static const QStringList types = {QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                      QStringLiteral("image/webp"), QStringLiteral("image/gif")};
    return types;
}

// Matches the lowercase, brace-free form that QUuid::toString(WithoutBraces) produces, which is
// how put makes every version id. Anything else is treated as not one of this store's files.
bool isVersionId(const QString &name)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return re.match(name).hasMatch();
}

StoredObject fromRow(const QJsonObject &r)
{
    StoredObject o;
    o.id = r.value(QStringLiteral("id")).toString();
    o.bucket = r.value(QStringLiteral("bucket_id")).toString();
    o.name = r.value(QStringLiteral("name")).toString();
    o.ownerId = r.value(QStringLiteral("owner_id")).toString();
    o.version = r.value(QStringLiteral("version")).toString();
    o.contentType = r.value(QStringLiteral("content_type")).toString();
    o.cacheControl = r.value(QStringLiteral("cache_control")).toString();
    o.size = r.value(QStringLiteral("size")).toInteger();
    o.etag = r.value(QStringLiteral("etag")).toString();
    // user_metadata holds compact JSON text or NULL; NULL, or text that is not an object, yields
    // an empty object.
    o.userMetadata = QJsonDocument::fromJson(
                         r.value(QStringLiteral("user_metadata")).toString().toUtf8())
                         .object();
    o.createdAt = r.value(QStringLiteral("created_at")).toString();
    o.updatedAt = r.value(QStringLiteral("updated_at")).toString();
    o.lastAccessedAt = r.value(QStringLiteral("last_accessed_at")).toString();
    return o;
}

} // namespace

QJsonObject StoredObject::toJson() const
{
    // size fills both size and contentLength, and httpStatusCode is always 200.
    const QJsonObject metadata{{QStringLiteral("eTag"), etag},
                               {QStringLiteral("size"), size},
                               {QStringLiteral("mimetype"), contentType},
                               {QStringLiteral("cacheControl"), cacheControl},
                               {QStringLiteral("lastModified"), updatedAt},
                               {QStringLiteral("contentLength"), size},
                               {QStringLiteral("httpStatusCode"), 200}};
    // Empty strings become JSON null, so an object without an owner or a last access shows null
    // rather than "".
    const auto textOrNull = [](const QString &t) {
        return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
    };
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("bucket_id"), bucket},
                       {QStringLiteral("owner"), textOrNull(ownerId)},
                       {QStringLiteral("owner_id"), textOrNull(ownerId)},
                       {QStringLiteral("version"), version},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("created_at"), createdAt},
                       {QStringLiteral("updated_at"), updatedAt},
                       {QStringLiteral("last_accessed_at"), textOrNull(lastAccessedAt)},
                       {QStringLiteral("metadata"), metadata},
                       {QStringLiteral("user_metadata"),
                        userMetadata.isEmpty() ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(userMetadata)}};
}

ObjectStore::ObjectStore(Database &db, QString root) : m_db(db), m_root(std::move(root)) {}

const QList<Bucket> &ObjectStore::buckets()
{
    // A function-local static built once. bucket() returns pointers into it, and those stay valid
    // for the life of the process. Limits are in bytes: avatars allow 2 * 1048576 = 2097152.
    static const QList<Bucket> list = {
        {QStringLiteral("avatars"), 2 * kMiB, pictureTypes()},
        {QStringLiteral("covers"), 3 * kMiB, pictureTypes()},
        {QStringLiteral("post-images"), 3 * kMiB, pictureTypes()},
    };
    return list;
}

const Bucket *ObjectStore::bucket(const QString &id)
{
    // A linear scan over three entries; an unknown id gives nullptr, which the storage routes
    // answer with NoSuchBucket.
    for (const Bucket &b : buckets()) {
        if (b.id == id)
            return &b;
    }
    return nullptr;
}

QString ObjectStore::nameProblem(const QStringList &segments)
{
    // The characters the hosted storage accepts in a key; everything else (back slashes,
    // control characters, an encoded "/" inside a segment) is refused rather than guessed at.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_!\\-.*'() &$@=;:+,?]+$"));
    if (segments.isEmpty())
        return QStringLiteral("the object name is empty");
    // The joined length counts the slashes. Four 255-character segments give 1020 + 3 = 1023 and
    // pass.
    if (segments.join(QLatin1Char('/')).size() > kMaxNameLength)
        return QStringLiteral("the object name is longer than %1 characters").arg(kMaxNameLength);
    for (const QString &s : segments) {
        // Checked before the character pattern, because "." and ".." consist only of allowed
        // characters and would otherwise pass it.
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return QStringLiteral("the object name has an empty, \".\" or \"..\" part");
        if (s.size() > kMaxSegmentLength || !allowed.match(s).hasMatch())
            return QStringLiteral("the object name holds characters that are not allowed");
    }
    return QString();
}

bool ObjectStore::safeFolder(const QString &path, QString *error) const
{
    // QFileInfo::isSymLink looks only at the last path component.
    const QFileInfo info(path);
    if (info.isSymLink()) {
        *error = QStringLiteral("%1 is a link; the storage folder must be a plain folder")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    // canonicalFilePath resolves every link on the way and is empty for a path that does not
    // exist. So once the root is known, a missing folder fails the containment check below.
    const QString canonical = info.canonicalFilePath();
    // Comparing against the root plus a slash keeps a sibling such as <root>2 from passing as
    // inside <root>. While prepare checks the root itself, m_canonicalRoot is empty and only the
    // link test applies.
    if (!m_canonicalRoot.isEmpty() && canonical != m_canonicalRoot &&
        !canonical.startsWith(m_canonicalRoot + QLatin1Char('/'))) {
        *error = QStringLiteral("%1 lies outside the storage folder")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

bool ObjectStore::prepare(QString *error)
{
    if (!QDir().mkpath(m_root)) {
        *error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(m_root));
        return false;
    }
    // Cleared so that a second prepare does not check the root against a previously recorded path.
    m_canonicalRoot.clear();
    if (!safeFolder(m_root, error))
        return false;
    // Recorded only after the root passed, so every later safeFolder call checks containment under
    // this canonical path.
    m_canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    for (const Bucket &b : buckets()) {
        const QString dir = m_root + QLatin1Char('/') + b.id;
        if (!QDir().mkpath(dir)) {
            *error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(dir));
            return false;
        }
        if (!safeFolder(dir, error))
            return false;
        // Files without a row: a write whose transaction did not commit.
        QStringList known;
        for (const QJsonObject &r :
             m_db.rows(QStringLiteral("SELECT version FROM storage_objects WHERE bucket_id = ?"),
                       {b.id}))
            known.append(r.value(QStringLiteral("version")).toString());
        const QSet<QString> kept(known.begin(), known.end());
        // QDir::System also lists entries such as FIFOs, sockets and device files. Only names
        // shaped like version ids are removed, so files with any other name in a bucket folder are
        // left alone.
        for (const QString &file : QDir(dir).entryList(QDir::Files | QDir::System)) {
            if (isVersionId(file) && !kept.contains(file))
                QFile::remove(dir + QLatin1Char('/') + file);
        }
    }
    // Trash left from earlier runs is cleared at start as well.
    purgeTrash();
    return true;
}

QString ObjectStore::filePath(const QString &bucket, const QString &version) const
{
    // No checks here; put and read validate the folder and the version id around each use.
    return m_root + QLatin1Char('/') + bucket + QLatin1Char('/') + version;
}

std::optional<StoredObject> ObjectStore::find(const QString &bucket, const QString &name)
{
    const auto row = m_db.row(
        QStringLiteral("SELECT * FROM storage_objects WHERE bucket_id = ? AND name = ?"),
        {bucket, name});
    if (!row)
        return std::nullopt;
    return fromRow(*row);
}

StoredObject ObjectStore::put(const Bucket &bucket, const QString &name, const QString &ownerId,
                              const QByteArray &bytes, const QString &contentType,
                              const QString &cacheControl, const QJsonObject &userMetadata)
{
    // An existing row keeps its id, bucket, name and createdAt; everything else is replaced.
    const std::optional<StoredObject> existing = find(bucket.id, name);
    StoredObject o = existing.value_or(StoredObject());
    const QString now = Clock::nowIso();
    if (!existing) {
        o.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        o.bucket = bucket.id;
        o.name = name;
        o.createdAt = now;
    }
    o.ownerId = ownerId;
    // Every write gets a fresh version id, and so a fresh file, so the bytes of the current
    // version are never overwritten in place.
    o.version = QUuid::createUuid().toString(QUuid::WithoutBraces);
    o.contentType = contentType;
    o.cacheControl = cacheControl;
    o.size = bytes.size();
    // The quoted hex MD5 of the bytes, 32 hex digits between double quotes, in the form that
    // download compares against If-None-Match.
    o.etag = QLatin1Char('"') +
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) +
             QLatin1Char('"');
    o.userMetadata = userMetadata;
    o.updatedAt = now;

    QString error;
    const QString dir = m_root + QLatin1Char('/') + bucket.id;
    // Rechecked on every write, so a bucket folder swapped for a link after prepare is still
    // refused. The throw leaves the caller's transaction.
    if (!safeFolder(dir, &error))
        throw std::runtime_error(error.toStdString());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial file under the version name.
    QSaveFile file(filePath(bucket.id, o.version));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("cannot write a stored object: %1").arg(file.errorString()).toStdString());

    // An empty metadata object is stored as NULL; fromRow reads NULL back as an empty object.
    const QVariant metadata = userMetadata.isEmpty()
                                  ? QVariant()
                                  : QVariant(QString::fromUtf8(
                                        QJsonDocument(userMetadata).toJson(QJsonDocument::Compact)));
    // On an existing (bucket_id, name) the update leaves id and created_at untouched, matching
    // what put kept from the old row. The file is already on disk at this point; if the caller's
    // transaction then fails, prepare removes it as an orphan at the next start.
    m_db.exec(QStringLiteral(
                  "INSERT INTO storage_objects (id, bucket_id, name, owner_id, version, "
                  "content_type, cache_control, size, etag, user_metadata, created_at, "
                  "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                  "ON CONFLICT (bucket_id, name) DO UPDATE SET owner_id = excluded.owner_id, "
                  "version = excluded.version, content_type = excluded.content_type, "
                  "cache_control = excluded.cache_control, size = excluded.size, "
                  "etag = excluded.etag, user_metadata = excluded.user_metadata, "
                  "updated_at = excluded.updated_at"),
              {o.id, o.bucket, o.name, ownerId.isEmpty() ? QVariant() : QVariant(ownerId),
               o.version, o.contentType, o.cacheControl, o.size, o.etag, metadata, o.createdAt,
               o.updatedAt});
    return o;
}

std::optional<QByteArray> ObjectStore::read(const StoredObject &object) const
{
    QString error;
    const QString path = filePath(object.bucket, object.version);
    // The version comes from a row, so it must look like an id before it is used as a file name,
    // and neither the bucket folder nor the file may be a link.
    if (!isVersionId(object.version) || !safeFolder(m_root + QLatin1Char('/') + object.bucket,
                                                    &error) ||
        QFileInfo(path).isSymLink()) {
        Log::error(QStringLiteral("storage: refused to read %1 %2").arg(object.key(), error));
        return std::nullopt;
    }
    QFile file(path);
    // A missing or unreadable file gives nullopt without a log line, unlike the refusal above.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QList<StoredObject> ObjectStore::remove(const QString &bucket, const QStringList &names,
                                        const QString &ownerId)
{
    QList<StoredObject> removed;
    for (const QString &name : names) {
        const std::optional<StoredObject> o = find(bucket, name);
        // Names that do not exist and objects of another owner are skipped silently. Only rows are
        // deleted here, not files.
        if (!o || o->ownerId != ownerId)
            continue;
        m_db.exec(QStringLiteral("DELETE FROM storage_objects WHERE id = ?"), {o->id});
        removed.append(*o);
    }
    return removed;
}

void ObjectStore::purgeTrash()
{
    const QList<QJsonObject> trash =
        m_db.rows(QStringLiteral("SELECT bucket_id, file FROM storage_trash"));
    if (trash.isEmpty())
        return;
    // Each trash row is deleted whether or not its file was removed, including rows whose bucket
    // or file name fails the check, so no entry stays in the table.
    for (const QJsonObject &t : trash) {
        const QString b = t.value(QStringLiteral("bucket_id")).toString();
        const QString file = t.value(QStringLiteral("file")).toString();
        // Both parts are ours (a bucket id and a version id), checked again before removal.
        if (bucket(b) && isVersionId(file))
            QFile::remove(filePath(b, file));
        m_db.exec(QStringLiteral("DELETE FROM storage_trash WHERE bucket_id = ? AND file = ?"),
                  {b, file});
    }
}
