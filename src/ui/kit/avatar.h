#pragma once

#include <QJsonValue>
#include <QPixmap>
#include <QWidget>

// A member's picture: the photo when it is trusted (the "avatars" storage) and allowed (data
// saver off, or `important`), else a disc of initials. The photo is decoded at size × pixel
// ratio; while it loads, and when it fails, the initials show; a new address keeps the old
// photo until its picture arrives.
class Avatar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPaletteSize = 6;

    Avatar(const QString &username, const QString &avatarUrl, int size = 32,
           bool important = false, QWidget *parent = nullptr);

    void setUser(const QString &username, const QString &avatarUrl);
    QString username() const { return m_username; }
    // The photo is shown now (loaded and allowed).
    bool showsPhoto() const { return !m_photo.isNull() && photoAllowed(); }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

    // The name used for colour and initials: the user name without a leading "@", or "?".
    static QString displayName(const QString &username);
    // Up to two upper-cased user-perceived characters.
    static QString initials(const QString &username);
    // Index into the palette: the sum of the name's code points modulo 6.
    static int paletteIndex(const QString &username);
    static QColor paletteColor(int index);
    // The avatar address points into the product's "avatars" storage.
    static bool trusted(const QString &avatarUrl);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool photoAllowed() const;
    void request();

    QString m_username;
    QString m_url;
    int m_size;
    bool m_important;
    QPixmap m_photo;
    QString m_photoUrl; // the address m_photo came from
};

// The verified-account mark: shown only while `verifiedUntil` is a date-time in the future;
// otherwise it takes no room. The "badge-check" icon in brand ink, 2 pixels from the name,
// with the tooltip "Verified account".
class VerifiedMark : public QWidget
{
    Q_OBJECT
public:
    explicit VerifiedMark(const QJsonValue &verifiedUntil, int size = 14, QWidget *parent = nullptr);

    // True when the value is a text parsing as a date-time later than `now`.
    static bool shows(const QJsonValue &verifiedUntil,
                      const QDateTime &now = QDateTime::currentDateTimeUtc());
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    bool m_shown;
};
