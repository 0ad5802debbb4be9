/*
 * Widgets that show network pictures fetched through ImageLoader, each passing itself as owner so
 * a destroyed widget never receives its callback. CoverImage either takes no room at all or loads
 * a fixed-width decode and crops it to fill a rounded box. SafeImage moves through states: the
 * untrusted state's text, a tap-to-load placeholder under data saver, loading with a spinner, then
 * failed or loaded. Each setState call refreshes tap handling, accessibility, the spinner clock
 * and geometry, because heightForWidth depends on the state. The request waits for the first show
 * and is made at most once.
 */
#include "ui/kit/images.h"

#include "core/l10n.h"
#include "ui/kit/icon.h"
#include "ui/kit/image_loader.h"
#include "ui/kit/layout.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text.h"
#include "ui/motion.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kRadius = 10;

void clipRounded(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r, kRadius, kRadius);
    // Intersects with any clip already set instead of replacing it.
    p.setClipPath(path, Qt::IntersectClip);
}
} // namespace

bool CoverImage::shows(const QString &url)
{
    return trustedUrl(url, QStringLiteral("covers")) && !L10n::i().eco();
}

CoverImage::CoverImage(const QString &coverUrl, int height, QWidget *parent)
    : QWidget(parent), m_url(coverUrl), m_height(height), m_shown(shows(coverUrl))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!m_shown) {
        // Zero size and hidden, so a card reserves no room and nothing is fetched.
        setFixedSize(0, 0);
        hide();
        return;
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    ImageLoader::i().load(m_url, kDecodeWidth, this, [this](const QPixmap &pm) {
        m_picture = pm;
        update();
    });
}

QSize CoverImage::sizeHint() const
{
    return m_shown ? QSize(320, m_height) : QSize(0, 0);
}

// Sketch: ╭▓▓▓▓▓▓▓▓╮ the cover cropped to fill a rounded box (grey while loading).
void CoverImage::paintEvent(QPaintEvent *)
{
    if (!m_shown)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    clipRounded(p, box);
    p.fillRect(box, c(this).surfaceAlt);
    if (m_picture.isNull())
        return;
    const QSizeF src = m_picture.size();
    // Scales to cover the box: a 900 × 600 picture in a 400 × 160 box takes k = max(0.44, 0.27) =
    // 0.44 and is drawn about 400 × 267, centred, with the top and bottom cut off by the rounded
    // clip.
    const qreal k = qMax(box.width() / src.width(), box.height() / src.height());
    const QSizeF drawn = src * k;
    p.drawPixmap(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                 m_picture, QRectF(m_picture.rect()));
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr int kPlaceholderH = 96;
constexpr int kLoadingH = 140;
constexpr int kFailedH = 64;
constexpr int kPad = 4;
} // namespace

int SafeImage::decodeWidth(int windowWidth, qreal dpr)
{
    // The device-pixel width is clamped to 200…1600: a 1280-wide window at ratio 2 gives 1600, and
    // a 100-wide window at ratio 1 gives 200.
    return qBound(200, int(std::lround(windowWidth * dpr)), 1600);
}

SafeImage::SafeImage(const QString &url, const QString &alt, int maxHeight, QWidget *parent)
    : Pressable(parent), m_url(url), m_maxHeight(maxHeight)
{
    const QString trimmed = alt.trimmed();
    m_alt = trimmed.isEmpty() ? t(QStringLiteral("img.alt")) : trimmed;
    setRadius(kRadius);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Addresses outside the "post-images" storage get the bracketed alt text as a child label and
    // stop here, before any request can be made.
    if (!trustedUrl(url, QStringLiteral("post-images"))) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_text = new Txt(QStringLiteral("[%1]").arg(m_alt), sans(14), &QorColors::faint, this);
        layout->addWidget(m_text);
        setState(State::untrusted);
        return;
    }
    // The loading state does not fetch yet; showEvent sends the request.
    setState(L10n::i().eco() ? State::placeholder : State::loading);
}

void SafeImage::setState(State state)
{
    m_state = state;
    if (state == State::placeholder) {
        setSemanticLabel(t(QStringLiteral("img.load")));
        setOnTap([this] {
            m_revealed = true;
            // The state must be loading before request() runs, because request() returns early in
            // any other state.
            setState(State::loading);
            request();
        });
    } else {
        setOnTap({});
        setSemanticLabel(QString());
        setInertRole(state == State::untrusted ? KitRole::group : KitRole::image);
        setAccessibleName(state == State::untrusted ? QString() : m_alt);
    }
    // The frame clock runs only while loading, visible and with motion enabled, and Motion::frames
    // is called only when that condition changes.
    const bool tick = state == State::loading && isVisible() && Motion::enabled();
    if (tick != m_ticking)
        Motion::frames(this, tick);
    m_ticking = tick;
    // Each state has a different height, so the layout is asked to recompute.
    updateGeometry();
    update();
}

void SafeImage::showEvent(QShowEvent *event)
{
    Pressable::showEvent(event);
    if (m_state == State::loading)
        request();
    // Running setState again now that the widget is visible lets the tick condition become true.
    setState(m_state); // starts the spinner clock when needed
}

void SafeImage::hideEvent(QHideEvent *event)
{
    Motion::frames(this, false);
    m_ticking = false;
    Pressable::hideEvent(event);
}

void SafeImage::request()
{
    // m_requested limits this to one load per widget, even across repeated shows.
    if (m_requested || m_state != State::loading)
        return;
    m_requested = true;
    const qreal dpr = devicePixelRatioF();
    ImageLoader::i().load(m_url, decodeWidth(windowWidth(this), dpr), this,
                          [this](const QPixmap &pm) {
                              m_picture = pm;
                              setState(pm.isNull() ? State::failed : State::loaded);
                          });
}

QSizeF SafeImage::shownSize(qreal width) const
{
    if (m_picture.isNull() || width <= 0)
        return QSizeF(0, 0);
    // Natural size in logical pixels, shrunk (never grown) to fit the width and the height cap.
    const QSizeF natural = QSizeF(m_picture.size()) / devicePixelRatioF();
    // The picture is never enlarged: a 2400 × 1600 pixmap at ratio 2 is 1200 × 800 logical; at
    // width 600 with cap 420, k = min(1, 0.5, 0.525) = 0.5, giving 600 × 400.
    const qreal k = std::min({1.0, width / natural.width(), m_maxHeight / natural.height()});
    return natural * k;
}

int SafeImage::heightForWidth(int width) const
{
    switch (m_state) {
    case State::untrusted:
        return m_text ? m_text->heightForWidth(width) : 0;
    case State::placeholder:
        return kPlaceholderH + 2 * kPad;
    case State::loading:
        return kLoadingH;
    case State::failed:
        return kFailedH;
    case State::loaded:
        // Loaded height is the fitted picture plus the 4-pixel pad above and below.
        return int(std::ceil(shownSize(width).height())) + 2 * kPad;
    }
    return 0;
}

QSize SafeImage::sizeHint() const
{
    if (m_state == State::untrusted && m_text)
        return m_text->sizeHint();
    // In the loaded state the width is computed with no width limit, so only the height cap can
    // shrink it: the 1200 × 800 example gets k = 0.525 and is 630 wide. Other states hint 320.
    const int w = m_state == State::loaded ? int(std::ceil(shownSize(QWIDGETSIZE_MAX).width())) : 320;
    return QSize(w, heightForWidth(w));
}

// Sketch, by state: placeholder ╭ 🖼 Load image · alt ╮, loading ╭ ◌ ╮, failed ╭ Image
// unavailable ╮, loaded: the picture with rounded corners, left-aligned.
void SafeImage::paintContent(QPainter &p)
{
    const QorColors &col = c(this);
    const QRectF r = rect();
    switch (m_state) {
    case State::untrusted:
        return;
    case State::placeholder: {
        const QRectF box = r.adjusted(0, kPad, 0, -kPad);
        p.setPen(QPen(col.border, 1));
        p.setBrush(hovered() ? col.surfaceAlt : withAlpha(col.surfaceAlt, 0.6));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
        const TextStyle style = sans(13, {.w = 500});
        const QString text = t(QStringLiteral("img.load")) + QStringLiteral(" · ") + m_alt;
        // The room left after 32 of padding, the 18-pixel icon and an 8-pixel gap; the text is cut
        // to fit it, and the icon and text are centred together.
        const qreal room = qMax<qreal>(0, box.width() - 32 - 18 - 8);
        const qreal tw = qMin(room, textWidth(text, style));
        const qreal x = box.left() + (box.width() - (18 + 8 + tw)) / 2;
        paintIcon(p, QRectF(x, box.center().y() - 9, 18, 18), QStringLiteral("image"), 18, col.muted);
        // The text starts 26 past the icon's left edge: the icon's 18 plus the 8-pixel gap.
        paintLine(p, QRectF(x + 26, box.top(), tw + 1, box.height()), text, style, col.muted);
        return;
    }
    case State::loading: {
        p.setPen(Qt::NoPen);
        p.setBrush(col.surfaceAlt);
        p.drawRoundedRect(r, kRadius, kRadius);
        const QRectF spin(r.center().x() - 9, r.center().y() - 9, 18, 18);
        paintSpinner(p, spin, col.brand, m_ticking ? Motion::nowMs() : -1);
        return;
    }
    case State::failed:
        p.setPen(Qt::NoPen);
        p.setBrush(col.surfaceAlt);
        p.drawRoundedRect(r, kRadius, kRadius);
        paintLine(p, r.adjusted(12, 0, -12, 0), t(QStringLiteral("img.fail")), sans(13), col.faint,
                  Qt::AlignHCenter);
        return;
    case State::loaded: {
        const QRectF box = r.adjusted(0, kPad, 0, -kPad);
        const QSizeF size = shownSize(box.width());
        const QRectF target(box.left(), box.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.save();
        // Clipped to the picture's own rectangle so its corners are rounded even when it is
        // narrower than the box; save and restore keep the clip from affecting later painting.
        clipRounded(p, target);
        p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
        p.restore();
        return;
    }
    }
}
