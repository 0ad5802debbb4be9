#pragma once

#include "ui/kit/pressable.h"

#include <QPixmap>
#include <QWidget>

class Txt;

// A card's cover picture: full width, `height` high, radius 10, the picture fitted to cover and
// decoded 900 pixels wide; the alternate surface while it loads or when it fails. Nothing at
// all (no room taken) unless shows(url).
class CoverImage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDecodeWidth = 900;

    explicit CoverImage(const QString &coverUrl, int height = 160, QWidget *parent = nullptr);

    // A cover is shown when the address is in the "covers" storage of a configured backend and
    // data saver is off. Cards use it to decide whether to reserve room.
    static bool shows(const QString &url);
    bool hasPicture() const { return !m_picture.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_url;
    int m_height;
    bool m_shown;
    QPixmap m_picture;
};

// A picture inside a text (Markdown body).
// - Outside the "post-images" storage: "[alt]" in faint text; nothing is fetched.
// - Data saver on: a placeholder ("Load image · alt") until tapped; then the picture, for as
//   long as this widget lives.
// - Otherwise the picture, at most `maxHeight` high, fitted inside and aligned left, decoded at
//   the window's width × pixel ratio (200…1600 pixels); a spinner box while it loads, an
//   "Image unavailable" box when it fails.
class SafeImage : public Pressable
{
    Q_OBJECT
public:
    enum class State { untrusted, placeholder, loading, failed, loaded };

    SafeImage(const QString &url, const QString &alt = QString(), int maxHeight = 420,
              QWidget *parent = nullptr);

    State state() const { return m_state; }
    bool revealed() const { return m_revealed; }
    // The trimmed alt text, or the generic "image description".
    QString altText() const { return m_alt; }
    // The decode width for a window width and pixel ratio.
    static int decodeWidth(int windowWidth, qreal dpr);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintContent(QPainter &p) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setState(State state);
    void request();
    QSizeF shownSize(qreal width) const;

    QString m_url;
    QString m_alt;
    int m_maxHeight;
    State m_state = State::untrusted;
    bool m_revealed = false;
    bool m_requested = false;
    bool m_ticking = false;
    QPixmap m_picture;
    Txt *m_text = nullptr;
};
