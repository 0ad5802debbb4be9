#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The one loader of network pictures (avatars, covers, pictures in texts).
//
// - Decoded pixmaps live in one memory cache bounded in bytes and shared by every widget,
//   keyed by address and decode width; the encoded files go to Qt's disk cache.
// - A picture is decoded at the width it is shown (QImageReader::setScaledSize, never larger
//   than the file), on a worker thread, so a large upload never sits in memory at full size.
// - Requests are bound to an owner: when the owner is destroyed (or asks for another picture)
//   its callback is dropped, and the download is aborted when nobody else waits for it.
// - Every request has a transfer time-out and follows redirects only within its origin.
//
// The loader does not decide what may be fetched: widgets check the trusted storage prefix
// before they ask (see trustedUrl()).
class ImageLoader : public QObject
{
    Q_OBJECT
public:
    static ImageLoader &i();

    using Done = std::function<void(const QPixmap &)>; // null pixmap: failed

    // The decoded picture when it is in memory.
    QPixmap cached(const QString &url, int width) const;
    // Starts, or joins, the load of `url` decoded at `width` device pixels (0: natural size).
    // `done` runs later on the UI thread, once, unless `owner` has gone or cancelled. A
    // picture already in memory is delivered before load() returns.
    void load(const QString &url, int width, QObject *owner, Done done);
    // Forgets the owner's pending request.
    void cancel(QObject *owner);

    void setTransferTimeoutMs(int ms);
    void setMemoryBudget(qint64 bytes);
    // Where encoded files are kept between runs; empty: no disk cache.
    void setDiskCacheDirectory(const QString &dir);
    // Puts a decoded picture in memory (tools and tests that have no server).
    void insert(const QString &url, int width, const QPixmap &pixmap);
    void clearMemory();

    // Network requests started since the process began, and those still running.
    int requestsStarted() const { return m_started; }
    int requestsInFlight() const { return int(m_jobs.size()); }

    // Decodes `bytes` at `width` pixels wide (0 or wider than the file: its own size),
    // applying the file's orientation. Null when the bytes are not a picture.
    static QImage decode(const QByteArray &bytes, int width);

private:
    ImageLoader();
    struct Waiter
    {
        QObject *owner; // identity only; its destruction removes the waiter
        Done done;
    };
    struct Job
    {
        QPointer<QNetworkReply> reply;
        QList<Waiter> waiters;
        int width = 0;
    };
    static QString keyOf(const QString &url, int width);
    QNetworkAccessManager &nam();
    void finished(const QString &key, QNetworkReply *reply);
    void deliver(const QString &key, const QPixmap &pixmap);
    void dropOwner(QObject *owner);

    QNetworkAccessManager *m_nam = nullptr;
    QCache<QString, QPixmap> m_memory;
    QHash<QString, Job> m_jobs;
    QHash<QObject *, QString> m_ownerJob;
    QHash<QObject *, QMetaObject::Connection> m_ownerWatch;
    int m_timeoutMs = 20000;
    int m_started = 0;
    QString m_diskDir;
    bool m_diskDirSet = false;
};

// True when `url` starts with the public storage prefix of `bucket` under the backend
// address; false for everything when the build has no backend address.
bool trustedUrl(const QString &url, const QString &bucket);
