/*
 * Turns a file the member picks into a bounded JPEG and stores it in public storage. pick calls
 * the picker the UI installed and reads the file with size checks. prepare runs _process on a pool
 * thread. upload writes under the member's id and maps storage statuses to a MediaProblem.
 * changeAvatar chains these steps and saves the address through the profile API, while
 * removeAvatar deletes the file and then clears the address.
 */
#include "data/media.h"

#include "data/api_client.h"
#include "data/backend/backend.h"
#include "data/backend/backend_error.h"
#include "data/backend/storage.h"

#include <QBuffer>
#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {
Media::Picker &picker()
{
    // Empty until setPicker runs; pick treats an empty picker as a read problem.
    static Media::Picker p;
    return p;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    // A failed encode yields empty bytes, which _process returns and prepare reports as type.
    if (!writer.write(image))
        return {};
    return out;
}
} // namespace

MediaRules Media::rules(MediaKind kind)
{
    switch (kind) {
    case MediaKind::avatar:
        // The fields are bucket, longest side, square crop and byte budget. post, and any value
        // outside the enum, falls through to the post-images rules.
        return {"avatars", 512, true, 2097152};
    case MediaKind::cover:
        return {"covers", 1280, false, 3145728};
    case MediaKind::post:
        break;
    }
    return {"post-images", 1600, false, 3145728};
}

void Media::setPicker(Picker p)
{
    picker() = std::move(p);
}

QString Media::pickerFilter()
{
    return QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)");
}

std::optional<QByteArray> Media::readPicked(const QString &path)
{
    // An empty path is the picker's cancel, so it returns none rather than throwing.
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw MediaException(MediaProblem::read);
    // The size is checked from the file's metadata before reading, so a file over the limit is
    // never loaded.
    if (info.size() > kPickLimit)
        throw MediaException(MediaProblem::size);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MediaException(MediaProblem::read);
    // Reading at most kPickLimit + 1 bytes lets the check below catch a file that grew after the
    // metadata check, without loading all of it.
    QByteArray bytes = file.read(kPickLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw MediaException(MediaProblem::read);
    if (bytes.size() > kPickLimit) // grew while we read it
        throw MediaException(MediaProblem::size);
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> Media::pick()
{
    if (!picker())
        throw MediaException(MediaProblem::read);
    QString path;
    try {
        // Any exception from the dialog becomes a read problem, so callers only ever catch
        // MediaException.
        path = co_await picker()();
    } catch (...) {
        throw MediaException(MediaProblem::read);
    }
    co_return readPicked(path);
}

QByteArray Media::_process(const QByteArray &bytes, int side, bool square, qint64 max)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer); // format detected from the content, not a name
    reader.setAutoTransform(true); // stand the pixels upright from the EXIF orientation
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};

    // Crops the centre: a 1200×800 image becomes the 800×800 square starting at x 200, y 0.
    if (square) {
        const int s = qMin(image.width(), image.height());
        image = image.copy((image.width() - s) / 2, (image.height() - s) / 2, s, s);
    }

    const int w = image.width();
    const int h = image.height();
    // Only shrinks, never enlarges. The longer edge becomes side and the other edge is scaled in
    // 64-bit arithmetic, never below 1 pixel: 3000×2000 with side 1600 gives 1600×1066.
    if (qMax(w, h) > side) {
        QSize target;
        if (h > w)
            target = QSize(qMax(1, int(qint64(w) * side / h)), side);
        else
            target = QSize(side, qMax(1, int(qint64(h) * side / w)));
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

    // JPEG has no alpha channel, so the image is painted onto an opaque white canvas first.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        image = flat;
    }

    // Starts at quality 85 and steps down by 10 while the result is over max. The quality-45
    // encode is returned whatever its size.
    QByteArray out = encodeJpeg(image, 85);
    for (const int quality : {75, 65, 55, 45}) {
        if (out.size() <= max)
            return out;
        out = encodeJpeg(image, quality);
    }
    return out;
}

QCoro::Task<QByteArray> Media::prepare(QByteArray bytes, MediaKind kind)
{
    const MediaRules r = rules(kind);
    // The worker gets its own copy of the arguments, and the coroutine resumes when the worker's
    // future finishes.
    QByteArray out = co_await QtConcurrent::run(&Media::_process, std::move(bytes), r.side,
                                                r.square, r.max);
    if (out.isEmpty())
        throw MediaException(MediaProblem::type);
    co_return out;
}

QCoro::Task<QString> Media::upload(MediaKind kind, QByteArray bytes, QString name)
{
    const QString uid = Backend::userId();
    if (uid.isEmpty())
        throw MediaException(MediaProblem::denied);
    // The name must be 1 to 64 ASCII letters, digits, underscores or hyphens from start to end, so
    // it cannot add a folder level or change the extension.
    static const QRegularExpression kName(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
    if (!kName.match(name).hasMatch())
        throw MediaException(MediaProblem::denied);
    const QString bucket = QString::fromLatin1(rules(kind).bucket);
    const QString path = uid + QLatin1Char('/') + name + QStringLiteral(".jpg");
    const QString jpeg = QStringLiteral("image/jpeg");
    try {
        auto sending = Storage::upload(bucket, path, std::move(bytes), jpeg, 3600, true);
        co_await std::move(sending);
    } catch (const BackendException &e) {
        // Storage statuses map this way: 404 is missing, 413 is size, 401 or 403 is denied. Any
        // other status, and any non-backend exception, is offline.
        const QString s = e.storageStatus;
        if (s == QLatin1String("404"))
            throw MediaException(MediaProblem::missing);
        if (s == QLatin1String("413"))
            throw MediaException(MediaProblem::size);
        if (s == QLatin1String("401") || s == QLatin1String("403"))
            throw MediaException(MediaProblem::denied);
        throw MediaException(MediaProblem::offline);
    } catch (...) {
        throw MediaException(MediaProblem::offline);
    }
    co_return Storage::publicUrl(bucket, path);
}

QCoro::Task<std::optional<QString>> Media::changeAvatar()
{
    const std::optional<QByteArray> picked = co_await pick();
    // A cancelled picker ends the change before anything is uploaded or saved.
    if (!picked)
        co_return std::nullopt;
    QByteArray jpeg = co_await prepare(*picked, MediaKind::avatar);
    const QString name = QStringLiteral("avatar");
    const QString address = co_await upload(MediaKind::avatar, std::move(jpeg), name);
    // A new query makes every cache fetch the new picture at the unchanged address.
    const QString versioned = address + QStringLiteral("?v=")
                              + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The address is saved only after the upload succeeds, so the profile names a file that was
    // stored.
    co_await saveAvatarUrl(versioned);
    co_return versioned;
}

QCoro::Task<> Media::removeAvatar()
{
    const QString uid = Backend::userId();
    if (uid.isEmpty())
        co_return;
    try {
        const QString bucket = QString::fromLatin1(rules(MediaKind::avatar).bucket);
        // Deletes the same fixed path that changeAvatar writes, "<uid>/avatar.jpg".
        auto removing = Storage::remove(bucket, {uid + QStringLiteral("/avatar.jpg")});
        co_await std::move(removing);
    } catch (...) {
        // Nothing to delete, or storage unreachable: clearing the address is what matters.
    }
    // Unlike the deletion, a failure to clear the address propagates to the caller.
    co_await saveAvatarUrl(std::nullopt);
}

QCoro::Task<> Media::saveAvatarUrl(std::optional<QString> address)
{
    // With no address the field is sent as JSON null, which clears avatar_url.
    const QJsonObject body{{QStringLiteral("avatar_url"),
                            address ? QJsonValue(*address) : QJsonValue(QJsonValue::Null)}};
    try {
        auto call = ApiClient::call(QStringLiteral("PUT"), QStringLiteral("profile"), body);
        co_await std::move(call);
    } catch (const ApiException &e) {
        // A status from 1 to 499 is an answer from the server, so it counts as denied. Zero and
        // higher statuses count as offline.
        if (e.status >= 1 && e.status <= 499)
            throw MediaException(MediaProblem::denied);
        throw MediaException(MediaProblem::offline);
    }
}
