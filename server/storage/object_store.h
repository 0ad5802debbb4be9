#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;

// A public bucket of pictures and its limits.
struct Bucket
{
    QString id;
    qint64 maxBytes = 0;
    QStringList mimeTypes; // the content types it accepts
};

// One stored object, as its row holds it.
struct StoredObject
{
    QString id;
    QString bucket;
    QString name;
    QString ownerId;
    QString version; // also the name of the file holding this version's bytes
    QString contentType;
    QString cacheControl;
    qint64 size = 0;
    QString etag;
    QJsonObject userMetadata;
    QString createdAt;
    QString updatedAt;
    QString lastAccessedAt;

    QString key() const { return bucket + QLatin1Char('/') + name; }
    // The row as the storage service lists a deleted object.
    QJsonObject toJson() const;
};

// The pictures' bytes in <data>/storage/<bucket>/<version id>, their metadata in the database.
// File names are ids this class makes, never a name a client chose, so no object name can
// lead outside the folder; the folder itself is checked for links that would.
class ObjectStore
{
public:
    ObjectStore(Database &db, QString root);

    static const QList<Bucket> &buckets();
    static const Bucket *bucket(const QString &id);
    // Why an object name is refused ("" when it is acceptable). `segments` are the decoded
    // path segments of the name.
    static QString nameProblem(const QStringList &segments);

    // Creates the folders, refusing a root or bucket folder that is a link or lies elsewhere,
    // then removes the files no row refers to (a write cut short). False with `error` set.
    bool prepare(QString *error);

    std::optional<StoredObject> find(const QString &bucket, const QString &name);
    // Writes a new version of bucket/name in the caller's transaction (the file first, then
    // the row). Throws std::runtime_error when the file cannot be written.
    StoredObject put(const Bucket &bucket, const QString &name, const QString &ownerId,
                     const QByteArray &bytes, const QString &contentType,
                     const QString &cacheControl, const QJsonObject &userMetadata);
    // The bytes of a version; nullopt when its file is missing or unsafe to read.
    std::optional<QByteArray> read(const StoredObject &object) const;
    // Removes the owner's objects among `names`; returns the removed ones.
    QList<StoredObject> remove(const QString &bucket, const QStringList &names,
                               const QString &ownerId);
    // Deletes the files of removed or replaced versions (listed by the database's triggers).
    void purgeTrash();

    QString root() const { return m_root; }

private:
    QString filePath(const QString &bucket, const QString &version) const;
    bool safeFolder(const QString &path, QString *error) const;

    Database &m_db;
    QString m_root;
    QString m_canonicalRoot;
};
