#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

class QObject;

enum class Brightness { light, dark };

// The program's colour set by role; one constant instance per brightness.
// Widgets never hard-code a theme colour: they read a role from QorColors::of(this).
struct QorColors
{
    bool dark = false;
    QColor bg;           // page background
    QColor surface;      // cards, panels, header, dialogs, sheets
    QColor surfaceAlt;   // chips, hover fills, placeholders, tracks
    QColor inputFill;    // text-field background
    QColor border;       // hairlines and dividers
    QColor borderStrong; // stronger borders, scrollbar thumb
    QColor ink;          // main text
    QColor muted;        // secondary text
    QColor faint;        // tertiary text, meta lines, inactive icons
    QColor brand;        // spinner, tinted fills
    QColor brandInk;     // active navigation, links, verified mark
    QColor warnInk;      // warning text
    QColor okInk;        // success text (solved, accepted)
    QColor focus;        // focus ring and text cursor
    QColor codeBg;       // code blocks
    QColor prose;        // body text of rendered Markdown and comments
    QColor primary;      // primary buttons
    QColor primaryHover; // second stop of the primary gradient when hovered or pressed
    QColor chipFill;     // tag chips in the tag input
    QColor chipInk;

    static const QorColors &forBrightness(Brightness b);
    // The set of the theme the window currently shows.
    static const QorColors &current();
    // The set for a widget: the nearest ancestor's override (see setOverride), else current().
    static const QorColors &of(const QObject *context);
    // Pins a subtree to one brightness (side-by-side previews); nullopt removes the pin.
    static void setOverride(QObject *root, std::optional<Brightness> b);
};

// `c(this)`: the colour set of a widget's theme.
const QorColors &c(const QObject *context = nullptr);

// Colours that carry a meaning of their own and do not follow the role table.
namespace QorFixed {
inline QColor success()
{
    return QColor(0x27, 0x91, 0x60);
}
inline QColor warning()
{
    return QColor(0xEB, 0x9F, 0x2F);
}
inline QColor brandBlue()
{
    return QColor(0x1F, 0x6E, 0x9C);
}
inline QColor snackBar()
{
    return QColor(0x0A, 0x24, 0x33);
}
// Red of errors: #DC2626 on light, #F87171 on dark.
QColor error(Brightness b);
// Text selection: brand blue at 35 % (handles opaque).
QColor selection();
} // namespace QorFixed

enum class TextDeco { none, underline, lineThrough };

// A text style: the font plus what QFont does not carry.
struct TextStyle
{
    QFont font;
    std::optional<QColor> color; // unset: inherited from the surrounding text
    std::optional<qreal> height; // line height as a multiple of the size; unset: the font's own
    // Letter spacing in pixels as asked; the font holds it rounded to 1/64 pixel.
    std::optional<qreal> letterSpacing;

    qreal size() const { return font.pixelSize(); }
    // The line box in pixels.
    qreal lineHeight() const;
    QColor colorOr(const QColor &fallback) const { return color.value_or(fallback); }
};

struct DisplayOpts
{
    qreal height = 1.2;
    qreal ls = -0.022; // letter spacing in em
    int w = 700;
};
struct SansOpts
{
    std::optional<QColor> color;
    TextDeco deco = TextDeco::none;
    std::optional<qreal> height;
    std::optional<qreal> ls; // absolute letter spacing in pixels
    int w = 400;
};
struct MonoOpts
{
    std::optional<qreal> height;
    std::optional<qreal> ls; // absolute letter spacing in pixels
    int w = 400;
};

// Titles: Bricolage Grotesque.
TextStyle display(const QColor &color, qreal size, DisplayOpts o = {});
// Body text: Instrument Sans.
TextStyle sans(qreal size, SansOpts o = {});
// Code and identifiers: JetBrains Mono with its ligatures off, so "->" and "!=" stay two glyphs.
TextStyle mono(const QColor &color, qreal size, MonoOpts o = {});

struct ColorScheme
{
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor surfaceContainerHighest;
    QColor outline, outlineVariant;
};

struct TextTheme
{
    TextStyle titleLarge, titleMedium, bodyLarge, bodyMedium, bodySmall, labelLarge;
};

// Everything the window and the kit need to draw one brightness.
struct Theme
{
    Brightness brightness = Brightness::light;
    const QorColors *colors = nullptr;
    ColorScheme scheme;
    QPalette palette; // stock widgets (the text edit inside inputs, scroll areas …)
    QFont font;       // application default font
    QColor background, divider;
    QColor splash, highlight, hover; // press ripple, press highlight, hover fill
    struct
    {
        QColor cursor, selection, handle;
    } textSelection;
    TextTheme text;
    struct
    {
        QColor background;
        TextStyle text;
        qreal radius = 10;
        bool floating = true;
    } snackBar;
    struct
    {
        QColor background;
        qreal radius = 14;
        QColor outline;
        qreal outlineWidth = 1;
    } dialog;
    struct
    {
        QColor background;
        qreal topRadius = 20; // bottom corners square
    } sheet;
    struct
    {
        qreal thickness = 6;
        qreal radius = 3;
        QColor thumb;
    } scrollbar;

    const QorColors &c() const { return *colors; }
};

Theme buildTheme(Brightness b);

// The theme the window shows. The root sets it on every rebuild (and applies its palette and
// font to the application); QorColors::current() follows it.
const Theme &currentTheme();
void setCurrentTheme(Brightness b);
