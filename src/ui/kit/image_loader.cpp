/*
 * Fetches network pictures, decodes them off the UI thread at a requested width and keeps the
 * results in a memory cache costed in KiB, with a disk cache attached to the network manager.
 * load() serves memory hits at once; otherwise it records the owner, then joins a running job for
 * the same key or starts a request. finished() checks the reply and hands the bytes to decode() on
 * a worker thread, and deliver() then calls every waiter. Each owner has at most one pending key
 * in m_ownerJob. Destroying the owner or calling load() again removes it from its job, and a job
 * left without waiters is aborted while it is still downloading.
 */
#include "ui/kit/image_loader.h"

#include "data/env.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr qint64 kDefaultBudget = 48LL * 1024 * 1024;
constexpr qint64 kDiskBudget = 96LL * 1024 * 1024;

int costOf(const QPixmap &pm)
{
    // In KiB, so the budget fits an int.
    return qMax(1, int(qint64(pm.width()) * pm.height() * 4 / 1024));
}
} // namespace

bool trustedUrl(const QString &url, const QString &bucket)
{
    if (url.isEmpty() || Env::url.isEmpty())
        return false;
    return url.startsWith(Env::storagePrefix(bucket));
}

ImageLoader &ImageLoader::i()
{
    static ImageLoader *loader = new ImageLoader;
    return *loader;
}

ImageLoader::ImageLoader()
{
    // Costs are in KiB, so the 48 MiB default becomes 49152.
    m_memory.setMaxCost(int(kDefaultBudget / 1024));
}

QString ImageLoader::keyOf(const QString &url, int width)
{
    // A URL decoded at width 900 is keyed as "900@" followed by the URL, so each width is cached
    // separately.
    return QString::number(width) + QLatin1Char('@') + url;
}

QNetworkAccessManager &ImageLoader::nam()
{
    if (!m_nam) {
        m_nam = new QNetworkAccessManager(this);
        QString dir = m_diskDir;
        // m_diskDirSet separates an explicit empty directory (no disk cache) from no choice at
        // all, which uses the platform cache location.
        if (!m_diskDirSet) {
            const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
            dir = base.isEmpty() ? QString() : base + QStringLiteral("/images");
        }
        if (!dir.isEmpty()) {
            auto *disk = new QNetworkDiskCache(m_nam);
            disk->setCacheDirectory(dir);
            disk->setMaximumCacheSize(kDiskBudget);
            m_nam->setCache(disk);
        }
    }
    return *m_nam;
}

QPixmap ImageLoader::cached(const QString &url, int width) const
{
    if (const QPixmap *pm = m_memory.object(keyOf(url, width)))
        return *pm;
    return QPixmap();
}

void ImageLoader::insert(const QString &url, int width, const QPixmap &pixmap)
{
    if (!pixmap.isNull())
        m_memory.insert(keyOf(url, width), new QPixmap(pixmap), costOf(pixmap));
}

void ImageLoader::clearMemory()
{
    m_memory.clear();
}

void ImageLoader::setTransferTimeoutMs(int ms)
{
    m_timeoutMs = qMax(1, ms);
}

void ImageLoader::setMemoryBudget(qint64 bytes)
{
    // Converted to KiB, with a floor of 1 KiB.
    m_memory.setMaxCost(int(qMax<qint64>(1024, bytes) / 1024));
}

void ImageLoader::setDiskCacheDirectory(const QString &dir)
{
    m_diskDir = dir;
    m_diskDirSet = true;
    if (m_nam) {
        // Takes effect for the next requests.
        if (dir.isEmpty()) {
            m_nam->setCache(nullptr);
        } else {
            auto *disk = new QNetworkDiskCache(m_nam);
            disk->setCacheDirectory(dir);
            disk->setMaximumCacheSize(kDiskBudget);
            m_nam->setCache(disk);
        }
    }
}

void ImageLoader::load(const QString &url, int width, QObject *owner, Done done)
{
    if (!owner || !done)
        return;
    // Drops the owner's previous request first, so each owner waits on only one key at a time.
    cancel(owner);
    const QString key = keyOf(url, width);
    if (const QPixmap *pm = m_memory.object(key)) {
        // A memory hit is delivered synchronously, and the owner is not recorded.
        done(*pm);
        return;
    }
    const QUrl parsed(url);
    if (!parsed.isValid() || !(parsed.scheme() == QLatin1String("http")
                               || parsed.scheme() == QLatin1String("https"))) {
        done(QPixmap());
        return;
    }

    // Recorded before joining or starting, so cancel() and owner destruction can reach this
    // waiter.
    m_ownerJob.insert(owner, key);
    if (!m_ownerWatch.contains(owner)) {
        // One destroyed connection per owner, made once and kept until the owner is destroyed.
        m_ownerWatch.insert(owner, connect(owner, &QObject::destroyed, this,
                                           [this, owner] { dropOwner(owner); }));
    }
    auto it = m_jobs.find(key);
    if (it != m_jobs.end()) {
        it->waiters.append({owner, std::move(done)});
        return;
    }

    QNetworkRequest request(parsed);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = nam().get(request);
    ++m_started;
    Job job;
    job.reply = reply;
    job.width = width;
    job.waiters.append({owner, std::move(done)});
    m_jobs.insert(key, std::move(job));
    // Captures both key and reply so finished() can tell this reply apart from a later job under
    // the same key.
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] { finished(key, reply); });
}

void ImageLoader::cancel(QObject *owner)
{
    const auto it = m_ownerJob.constFind(owner);
    if (it == m_ownerJob.cend())
        return;
    const QString key = it.value();
    m_ownerJob.erase(it);
    auto job = m_jobs.find(key);
    if (job == m_jobs.end())
        return;
    job->waiters.removeIf([owner](const Waiter &w) { return w.owner == owner; });
    if (job->waiters.isEmpty() && job->reply) {
        // Nobody wants it any more: stop the download (finished() then discards it).
        QPointer<QNetworkReply> reply = job->reply;
        m_jobs.erase(job);
        reply->abort();
    }
}

void ImageLoader::dropOwner(QObject *owner)
{
    cancel(owner);
    m_ownerWatch.remove(owner);
}

void ImageLoader::finished(const QString &key, QNetworkReply *reply)
{
    // Scheduled first so that every return path frees the reply.
    reply->deleteLater();
    const auto it = m_jobs.find(key);
    if (it == m_jobs.end() || it->reply != reply)
        return; // cancelled
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a transfer without error and with a 2xx status counts; anything else delivers a null
    // pixmap, which marks failure.
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (!ok) {
        deliver(key, QPixmap());
        return;
    }
    const QByteArray bytes = reply->readAll();
    const int width = it->width;
    it->reply = nullptr; // decoding: no longer cancellable, the result is cached either way
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, key, watcher] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        QPixmap pm;
        if (!image.isNull()) {
            pm = QPixmap::fromImage(image);
            m_memory.insert(key, new QPixmap(pm), costOf(pm));
        }
        deliver(key, pm);
    });
    // Bytes and width are captured by value, and decode() uses only its arguments, so the worker
    // touches no loader state.
    watcher->setFuture(QtConcurrent::run([bytes, width] { return decode(bytes, width); }));
}

void ImageLoader::deliver(const QString &key, const QPixmap &pixmap)
{
    const auto it = m_jobs.find(key);
    if (it == m_jobs.end())
        return;
    // Waiters are copied and the job erased before any callback runs, so a callback that calls
    // load() again starts fresh.
    const QList<Waiter> waiters = it->waiters;
    m_jobs.erase(it);
    for (const Waiter &w : waiters) {
        if (m_ownerJob.value(w.owner) == key)
            m_ownerJob.remove(w.owner);
    }
    for (const Waiter &w : waiters)
        w.done(pixmap);
}

QImage ImageLoader::decode(const QByteArray &bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // A width of 0 or an unknown file size decodes at the file's own size.
    if (size.isValid() && width > 0) {
        // Rotated files report their stored size: scale by the side that ends up horizontal.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? size.transposed() : size;
        if (shown.width() > width) {
            const QSize target(width, qMax(1, int(qint64(shown.height()) * width / shown.width())));
            // For example, a file stored as 2000 × 3000 with a 90-degree turn shows as 3000 ×
            // 2000; for width 900 the target is 900 × 600, transposed back to 600 × 900 to match
            // the stored orientation.
            reader.setScaledSize(turned ? target.transposed() : target);
        }
    }
    QImage image = reader.read();
    return image;
}
