/*
 * Defines the light and dark colour sets, the text styles and the Theme built from them, and keeps
 * one current Theme for the process. buildTheme combines a colour set with display, sans and mono
 * styles and a QPalette from paletteFor. QorColors::of lets a widget subtree carry its own
 * brightness through a dynamic property on an ancestor, else it returns the current theme's set.
 * setCurrentTheme rebuilds the whole Theme, so font families are read again at each build.
 */
#include "core/theme.h"

#include "core/fonts.h"

#include <QFontMetricsF>
#include <QObject>
#include <QVariant>

namespace {
QColor hex(QRgb rgb)
{
    return QColor::fromRgb(rgb);
}

// Takes the colour by value, so the caller's colour is left unchanged.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

const QorColors &lightSet()
{
    // Positional initialisation: the values bind to QorColors' members in declaration order, so
    // adding or reordering a member shifts every value after it, here and in darkSet.
    static const QorColors set{
        false,         hex(0xF7F6F3), hex(0xFFFFFF), hex(0xF1EFEA), hex(0xFFFFFF), hex(0xE4E1D9),
        hex(0xCFCAC0), hex(0x1B1A17), hex(0x4D4A43), hex(0x67635B), hex(0x1F6E9C), hex(0x19597E),
        hex(0x8A4F08), hex(0x1B6E47), hex(0x2A7BA8), hex(0x14181C), hex(0x31434E), hex(0x1F6E9C),
        hex(0x19597E), hex(0xF1EFEA), hex(0x3B3832),
    };
    return set;
}

const QorColors &darkSet()
{
    static const QorColors set{
        true,          hex(0x121210), hex(0x1A1917), hex(0x232220), hex(0x1F1E1B), hex(0x2F2D29),
        hex(0x433F39), hex(0xEEECE6), hex(0xBDB9AE), hex(0x9D998D), hex(0x5FA9D3), hex(0x8CC3E4),
        hex(0xF0B255), hex(0x46C08B), hex(0x5FA9D3), hex(0x0C0E10), hex(0xD0CCC1), hex(0x2A7BA8),
        hex(0x1F6E9C), hex(0x232220), hex(0xD4D0C5),
    };
    return set;
}

// Property a subtree root carries when it is pinned to one brightness.
constexpr char kPinProperty[] = "qorBrightness";

// Pixel size is rounded and at least 1 (13.4 gives 13, 0.3 gives 1); the weight is clamped to
// 1–1000.
QFont baseFont(const QString &family, qreal size, int weight)
{
    QFont f(family);
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    return f;
}

Theme &current()
{
    // The light theme is built on first use; setCurrentTheme assigns a new Theme to this same
    // object.
    static Theme theme = buildTheme(Brightness::light);
    return theme;
}

// Active and Inactive get identical colours, so a window looks the same whether or not it has
// focus.
QPalette paletteFor(const QorColors &c)
{
    const QColor white(Qt::white);
    QPalette p;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, c.bg);
        p.setColor(g, QPalette::WindowText, c.ink);
        p.setColor(g, QPalette::Base, c.inputFill);
        p.setColor(g, QPalette::AlternateBase, c.surfaceAlt);
        p.setColor(g, QPalette::Text, c.ink);
        p.setColor(g, QPalette::PlaceholderText, c.faint);
        p.setColor(g, QPalette::Button, c.surface);
        p.setColor(g, QPalette::ButtonText, c.ink);
        p.setColor(g, QPalette::BrightText, white);
        // The selection is a translucent tint, so selected text keeps its own colour.
        p.setColor(g, QPalette::Highlight, QorFixed::selection());
        p.setColor(g, QPalette::HighlightedText, c.ink);
        p.setColor(g, QPalette::Link, c.brandInk);
        p.setColor(g, QPalette::LinkVisited, c.brandInk);
        p.setColor(g, QPalette::ToolTipBase, c.surface);
        p.setColor(g, QPalette::ToolTipText, c.ink);
        p.setColor(g, QPalette::Light, c.surface);
        p.setColor(g, QPalette::Midlight, c.surfaceAlt);
        p.setColor(g, QPalette::Mid, c.border);
        p.setColor(g, QPalette::Dark, c.borderStrong);
        p.setColor(g, QPalette::Shadow, c.borderStrong);
    }
    // Disabled: same surfaces, text drops to the tertiary ink.
    p.setColor(QPalette::Disabled, QPalette::Window, c.bg);
    p.setColor(QPalette::Disabled, QPalette::Base, c.surfaceAlt);
    p.setColor(QPalette::Disabled, QPalette::AlternateBase, c.surfaceAlt);
    p.setColor(QPalette::Disabled, QPalette::Button, c.surfaceAlt);
    for (const QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                        QPalette::PlaceholderText, QPalette::HighlightedText}) {
        p.setColor(QPalette::Disabled, r, c.faint);
    }
    // The disabled selection is the tertiary ink at 35% opacity instead of the brand tint.
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(c.faint, 0.35));
    p.setColor(QPalette::Disabled, QPalette::Link, c.faint);
    for (const QPalette::ColorRole r :
         {QPalette::BrightText, QPalette::ToolTipBase, QPalette::ToolTipText, QPalette::Light,
          QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow,
          QPalette::LinkVisited}) {
        // Copies the Active colour, so it runs after the loop above has filled the Active group.
        p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
    }
    return p;
}
} // namespace

const QorColors &QorColors::forBrightness(Brightness b)
{
    return b == Brightness::dark ? darkSet() : lightSet();
}

const QorColors &QorColors::current()
{
    return currentTheme().c();
}

// Walks from context up the parent chain; the nearest ancestor carrying the pin property decides,
// and with none the current theme's set is used.
const QorColors &QorColors::of(const QObject *context)
{
    for (const QObject *o = context; o; o = o->parent()) {
        const QVariant pin = o->property(kPinProperty);
        if (pin.isValid())
            return forBrightness(pin.toInt() == int(Brightness::dark) ? Brightness::dark
                                                                      : Brightness::light);
    }
    return current();
}

void QorColors::setOverride(QObject *root, std::optional<Brightness> b)
{
    if (!root)
        return;
    // An empty QVariant removes the dynamic property, so the subtree follows the current theme
    // again.
    root->setProperty(kPinProperty, b ? QVariant(int(*b)) : QVariant());
}

const QorColors &c(const QObject *context)
{
    return QorColors::of(context);
}

QColor QorFixed::error(Brightness b)
{
    return b == Brightness::dark ? QColor(0xF8, 0x71, 0x71) : QColor(0xDC, 0x26, 0x26);
}

QColor QorFixed::selection()
{
    return withAlpha(brandBlue(), 0.35);
}

qreal TextStyle::lineHeight() const
{
    // With a height factor, the line height is factor × pixel size: 1.625 at 16 px gives 26 px;
    // without one, the font's own spacing is used.
    if (height)
        return *height * size();
    return QFontMetricsF(font).lineSpacing();
}

TextStyle display(const QColor &color, qreal size, DisplayOpts o)
{
    TextStyle s;
    s.font = baseFont(Fonts::display(), size, o.w);
    // Display spacing is relative to size: an ls of 0.02 at size 24 gives 0.48 px, while sans and
    // mono take ls in pixels.
    s.letterSpacing = o.ls * size;
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, *s.letterSpacing);
    s.color = color;
    s.height = o.height;
    return s;
}

TextStyle sans(qreal size, SansOpts o)
{
    TextStyle s;
    s.font = baseFont(Fonts::sans(), size, o.w);
    if (o.ls) {
        s.letterSpacing = o.ls;
        s.font.setLetterSpacing(QFont::AbsoluteSpacing, *o.ls);
    }
    // Only one decoration can be on; any other value leaves both off.
    s.font.setUnderline(o.deco == TextDeco::underline);
    s.font.setStrikeOut(o.deco == TextDeco::lineThrough);
    s.color = o.color;
    s.height = o.height;
    return s;
}

TextStyle mono(const QColor &color, qreal size, MonoOpts o)
{
    TextStyle s;
    s.font = baseFont(Fonts::mono(), size, o.w);
    s.font.setStyleHint(QFont::Monospace);
    // Qt 6.4 has no per-feature switch (QFont::setFeature came in 6.6). Without shaping,
    // Latin text maps character by character, which leaves "calt" and "liga" unapplied.
    s.font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferDefault | QFont::PreferNoShaping));
    // Kerning is turned off as well, so the monospace advance widths are not adjusted between
    // pairs.
    s.font.setKerning(false);
    if (o.ls) {
        s.letterSpacing = o.ls;
        s.font.setLetterSpacing(QFont::AbsoluteSpacing, *o.ls);
    }
    s.color = color;
    s.height = o.height;
    return s;
}

Theme buildTheme(Brightness b)
{
    const QorColors &c = QorColors::forBrightness(b);
    const QColor white(Qt::white);
    Theme t;
    t.brightness = b;
    // Points to the static colour set, so the pointer stays valid after this Theme is copied or
    // replaced.
    t.colors = &c;

    t.scheme.brightness = b;
    t.scheme.primary = c.primary;
    t.scheme.onPrimary = white;
    t.scheme.secondary = c.brand;
    t.scheme.onSecondary = white;
    t.scheme.error = QorFixed::error(b);
    t.scheme.onError = white;
    t.scheme.surface = c.surface;
    t.scheme.onSurface = c.ink;
    t.scheme.surfaceContainerHighest = c.surfaceAlt;
    t.scheme.outline = c.borderStrong;
    t.scheme.outlineVariant = c.border;

    t.background = c.bg;
    t.divider = c.border;
    t.splash = c.surfaceAlt;
    t.highlight = Qt::transparent;
    t.hover = withAlpha(c.surfaceAlt, 0.6);

    t.textSelection.cursor = c.focus;
    t.textSelection.selection = QorFixed::selection();
    t.textSelection.handle = QorFixed::brandBlue();

    t.text.titleLarge = display(c.ink, 24);
    t.text.titleMedium = sans(16, {.color = c.ink, .w = 600});
    t.text.bodyLarge = sans(16, {.color = c.ink, .height = 1.625});
    // bodyMedium is a copy of bodyLarge, and the theme's default font below is taken from it.
    t.text.bodyMedium = t.text.bodyLarge;
    t.text.bodySmall = sans(14, {.color = c.muted});
    t.text.labelLarge = sans(14, {.w = 600});

    t.font = t.text.bodyMedium.font;
    // Built from the same colour set, so palette-driven widgets and theme-styled ones agree.
    t.palette = paletteFor(c);

    t.snackBar.background = QorFixed::snackBar();
    t.snackBar.text = sans(13, {.color = white, .w = 500});

    t.dialog.background = c.surface;
    t.dialog.outline = c.border;

    t.sheet.background = c.surface;

    t.scrollbar.thumb = c.borderStrong;
    return t;
}

const Theme &currentTheme()
{
    // A reference to the stored Theme; setCurrentTheme changes what it shows, not where it lives.
    return current();
}

void setCurrentTheme(Brightness b)
{
    // Always rebuilt: the fonts may have been registered since the last build.
    current() = buildTheme(b);
}
