/*
 * Draws a member's round picture and the verified-account mark. The static helpers derive a
 * display name, up to two initials and a palette colour from the user name alone, so the same name
 * always gets the same fallback disc. setUser records the name and address, sets the accessible
 * image name, drops a held photo only for an untrusted new address, and calls request, which asks
 * ImageLoader for a pixmap at device-pixel width; the callback stores the pixmap with the address
 * it came from. paintEvent shows the photo cropped to a circle when it is loaded and allowed, else
 * the initials disc, then rings either. VerifiedMark decides once, at construction, whether it
 * shows.
 */
#include "ui/kit/avatar.h"

#include "core/l10n.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/icon.h"
#include "ui/kit/image_loader.h"
#include "ui/kit/text.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {
// The first `count` user-perceived characters of a text.
QString graphemes(const QString &text, int count)
{
    // toNextBoundary returns -1 at the end of the text, so a text with fewer graphemes than
    // `count` is returned whole; a letter plus a combining accent is one grapheme spanning two
    // code units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = int(next);
    }
    return text.left(end);
}
} // namespace

Avatar::Avatar(const QString &username, const QString &avatarUrl, int size, bool important,
               QWidget *parent)
    : QWidget(parent), m_size(size), m_important(important)
{
    setFixedSize(size, size);
    // The avatar never takes clicks: they reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setUser(username, avatarUrl);
}

QString Avatar::displayName(const QString &username)
{
    // Only one leading "@" is removed: "@@fox" becomes "@fox".
    static const QRegularExpression leadingAt(QStringLiteral("^@"));
    QString name = username;
    name.remove(leadingAt);
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString Avatar::initials(const QString &username)
{
    static const QRegularExpression separators(QStringLiteral("[\\s_.-]+"));
    const QString name = displayName(username);
    // Pieces split on runs of whitespace, "_", "." and "-": "red_fox" gives "RF", "fox" gives
    // "FO", and an empty name gives "?".
    const QStringList pieces = name.split(separators, Qt::SkipEmptyParts);
    QString out;
    if (pieces.size() >= 2)
        out = graphemes(pieces[0], 1) + graphemes(pieces[1], 1);
    else
        out = graphemes(name, 2);
    return out.toUpper();
}

int Avatar::paletteIndex(const QString &username)
{
    // Summed as qint64 over UCS-4 code points; "ab" is 97 + 98 = 195, and 195 % 6 = 3.
    qint64 sum = 0;
    for (const char32_t cp : displayName(username).toUcs4())
        sum += cp;
    return int(sum % kPaletteSize);
}

QColor Avatar::paletteColor(int index)
{
    static const QColor palette[kPaletteSize] = {QColor(0x19, 0x59, 0x7E), QColor(0x1F, 0x7A, 0x50),
                                                 QColor(0x1D, 0x6B, 0x6A), QColor(0xA4, 0x53, 0x1B),
                                                 QColor(0x0F, 0x35, 0x49), QColor(0x6A, 0x4A, 0x1C)};
    // Out-of-range indexes are clamped to the ends: -1 gives the first colour, 9 the last.
    return palette[qBound(0, index, kPaletteSize - 1)];
}

bool Avatar::trusted(const QString &avatarUrl)
{
    return trustedUrl(avatarUrl, QStringLiteral("avatars"));
}

void Avatar::setUser(const QString &username, const QString &avatarUrl)
{
    m_username = username;
    m_url = avatarUrl;
    kitAccessible(this, KitRole::image, displayName(username));
    // A trusted new address keeps the old photo on screen until its own picture arrives; an
    // untrusted one drops it at once.
    if (m_url != m_photoUrl && !trusted(m_url)) {
        m_photo = QPixmap();
        m_photoUrl.clear();
    }
    request();
    update();
}

bool Avatar::photoAllowed() const
{
    // With data saving on, only an `important` avatar loads a photo.
    return trusted(m_url) && (!L10n::i().eco() || m_important);
}

void Avatar::request()
{
    ImageLoader::i().cancel(this);
    // Nothing is loaded when photos are not allowed or when the held photo already came from this
    // address.
    if (!photoAllowed() || m_url == m_photoUrl)
        return;
    // The decode width is in device pixels: size 32 at ratio 1.5 asks for 48.
    const int width = int(std::lround(m_size * devicePixelRatioF()));
    // The address is captured by value, so the callback records the address it asked for rather
    // than whatever m_url holds later.
    ImageLoader::i().load(m_url, width, this, [this, url = m_url](const QPixmap &pm) {
        m_photo = pm; // a failure leaves no photo: the initials show
        // A failed load leaves m_photoUrl empty, so a later setUser with the same address tries
        // again.
        m_photoUrl = pm.isNull() ? QString() : url;
        update();
    });
}

// Sketch: ( AL ) a filled disc with white initials, or the photo cropped to a circle; both
// ringed 2 pixels in the surface colour.
void Avatar::paintEvent(QPaintEvent *)
{
    const QorColors &col = c(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF disc(0, 0, m_size, m_size);
    // showsPhoto rechecks photoAllowed, so turning data saving on switches to initials at the next
    // paint without dropping the photo.
    if (showsPhoto()) {
        QPainterPath circle;
        circle.addEllipse(disc);
        p.save();
        p.setClipPath(circle);
        p.fillRect(disc, col.surfaceAlt);
        // Cover: fill the disc, centred, cropping the longer side.
        const QSizeF src = QSizeF(m_photo.size()) / m_photo.devicePixelRatioF();
        // The larger ratio makes the shorter side fill the disc: a 64×32 photo in a 32 disc gets k
        // = max(0.5, 1) = 1, is drawn 64×32 starting at x = -16, and loses 16 pixels on each side.
        const qreal k = qMax(disc.width() / src.width(), disc.height() / src.height());
        const QSizeF drawn = src * k;
        p.drawPixmap(QRectF(disc.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                     m_photo, QRectF(m_photo.rect()));
        p.restore();
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(paletteColor(paletteIndex(m_username)));
        p.drawEllipse(disc);
        // The initials are 0.38 of the size: about 12 pixels on a 32-pixel avatar.
        const TextStyle style = display(Qt::white, 0.38 * m_size, {.height = 1.0, .w = 700});
        paintLine(p, disc, initials(m_username), style, Qt::white, Qt::AlignHCenter);
    }
    // Drawn after restore, so the ring is not clipped; the 1-pixel inset keeps the 2-pixel pen
    // inside the widget.
    p.setPen(QPen(col.surface, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc.adjusted(1, 1, -1, -1));
}

// ---------------------------------------------------------------------------------------------

VerifiedMark::VerifiedMark(const QJsonValue &verifiedUntil, int size, QWidget *parent)
    : QWidget(parent), m_size(size), m_shown(shows(verifiedUntil))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_shown) {
        // Two extra pixels of width make the gap before the icon, which is drawn from x = 2.
        setFixedSize(size + 2, size);
        setToolTip(t(QStringLiteral("news.verified")));
        kitAccessible(this, KitRole::image, t(QStringLiteral("news.verified")));
    } else {
        // Zero size and hidden, so the mark takes no room in a layout; m_shown is not re-evaluated
        // as time passes.
        setFixedSize(0, 0);
        hide();
    }
}

bool VerifiedMark::shows(const QJsonValue &verifiedUntil, const QDateTime &now)
{
    // A null, number or other non-text value never shows; an unparsable text gives an invalid
    // date-time and a date equal to `now` is not later, so neither shows.
    if (!verifiedUntil.isString())
        return false;
    const QDateTime until = L10n::parseIso(verifiedUntil.toString());
    return until.isValid() && until > now;
}

QSize VerifiedMark::sizeHint() const
{
    return m_shown ? QSize(m_size + 2, m_size) : QSize(0, 0);
}

void VerifiedMark::paintEvent(QPaintEvent *)
{
    if (!m_shown)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintIcon(p, QRectF(2, 0, m_size, m_size), QStringLiteral("badge-check"), m_size,
              c(this).brandInk);
}
