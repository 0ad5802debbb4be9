#pragma once

#include "data/media_errors.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The kinds of pictures members add, with the rules of each.
enum class MediaKind { avatar, cover, post };

struct MediaRules
{
    const char *bucket;
    int side;    // longest side in pixels after processing
    bool square; // centred square crop
    qint64 max;  // byte budget of the JPEG
};

// One pipeline for every picture: pick a file, turn it into a bounded JPEG on a background
// worker, upload it into the member's own folder of public storage.
class Media
{
public:
    static constexpr qint64 kPickLimit = 20971520; // 20 MiB

    static MediaRules rules(MediaKind kind);

    // Asks the member for one image. None when cancelled. Throws MediaException (size, read).
    static QCoro::Task<std::optional<QByteArray>> pick();
    // Bytes of a chosen file, with the pick-time checks (exposed for tests and drag-and-drop).
    static std::optional<QByteArray> readPicked(const QString &path);

    // Runs _process off the UI thread. Throws MediaException(type) when nothing decodes.
    static QCoro::Task<QByteArray> prepare(QByteArray bytes, MediaKind kind);

    // The pure processing step: decode, orient, crop, downscale, flatten, JPEG under budget.
    // Empty bytes when the input does not decode.
    static QByteArray _process(const QByteArray &bytes, int side, bool square, qint64 max);

    // Uploads JPEG bytes as "<member id>/<name>.jpg" in the kind's bucket; returns the public
    // address. Throws MediaException: denied (signed out, bad name, 401/403), missing (no
    // such bucket), size (413), offline (anything else).
    static QCoro::Task<QString> upload(MediaKind kind, QByteArray bytes, QString name);
    // Pick, prepare, upload as "avatar", save the address with a "?v=" suffix. None when the
    // member cancels the picker.
    static QCoro::Task<std::optional<QString>> changeAvatar();
    // Deletes the member's picture (ignoring failures) and clears avatar_url.
    static QCoro::Task<> removeAvatar();
    // PUT profile {"avatar_url": address or null}, never queued.
    static QCoro::Task<> saveAvatarUrl(std::optional<QString> address);

    // The file dialog lives in the UI layer; it installs itself here at start-up.
    // The picker returns the chosen path, or an empty text when the member cancels.
    using Picker = std::function<QCoro::Task<QString>()>;
    static void setPicker(Picker picker);
    // The dialog's single filter.
    static QString pickerFilter();
};
