/*
 * Tests the theme layer and renders a sample of it. The role table is checked against both colour
 * sets, and then again after a live theme switch. Other tests cover per-object brightness pins,
 * how buildTheme maps the colour sets into a Theme, that the bundled fonts really load, how text
 * styles are built, that the mono face never joins operators, and how the app follows the system
 * dark setting. Last, a sample window is rendered for each brightness and saved as a PNG. The
 * current theme and the SystemScheme probe are shared global state, so cleanup resets both after
 * every test, and initTestCase registers fonts before any family is checked.
 */
#include "core/fonts.h"
#include "core/theme.h"
#include "core/theme_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

namespace {
using Role = QColor QorColors::*;
// One colour role: a member pointer into QorColors plus the expected RGB in each set; roles,
// switchingSwapsEveryRole and the sample swatches all walk this table.
struct RoleRow
{
    const char *name;
    Role role;
    // Written as 0xRRGGBB with no alpha bits; hexOf(QRgb) treats them as fully opaque.
    QRgb light, dark;
};

// The role table: name, light value, dark value.
const RoleRow kRoles[] = {
    {"bg", &QorColors::bg, 0xF7F6F3, 0x121210},
    {"surface", &QorColors::surface, 0xFFFFFF, 0x1A1917},
    {"surfaceAlt", &QorColors::surfaceAlt, 0xF1EFEA, 0x232220},
    {"inputFill", &QorColors::inputFill, 0xFFFFFF, 0x1F1E1B},
    {"border", &QorColors::border, 0xE4E1D9, 0x2F2D29},
    {"borderStrong", &QorColors::borderStrong, 0xCFCAC0, 0x433F39},
    {"ink", &QorColors::ink, 0x1B1A17, 0xEEECE6},
    {"muted", &QorColors::muted, 0x4D4A43, 0xBDB9AE},
    {"faint", &QorColors::faint, 0x67635B, 0x9D998D},
    {"brand", &QorColors::brand, 0x1F6E9C, 0x5FA9D3},
    {"brandInk", &QorColors::brandInk, 0x19597E, 0x8CC3E4},
    {"warnInk", &QorColors::warnInk, 0x8A4F08, 0xF0B255},
    {"okInk", &QorColors::okInk, 0x1B6E47, 0x46C08B},
    {"focus", &QorColors::focus, 0x2A7BA8, 0x5FA9D3},
    {"codeBg", &QorColors::codeBg, 0x14181C, 0x0C0E10},
    {"prose", &QorColors::prose, 0x31434E, 0xD0CCC1},
    {"primary", &QorColors::primary, 0x1F6E9C, 0x2A7BA8},
    {"primaryHover", &QorColors::primaryHover, 0x19597E, 0x1F6E9C},
    {"chipFill", &QorColors::chipFill, 0xF1EFEA, 0x232220},
    {"chipInk", &QorColors::chipInk, 0x3B3832, 0xD4D0C5},
};

QString hexOf(const QColor &c)
{
    // HexArgb keeps the alpha, so a translucent role cannot match an opaque table entry; upper
    // case makes both sides compare as the same text.
    return c.name(QColor::HexArgb).toUpper();
}

QString hexOf(QRgb rgb)
{
    // QColor::fromRgb(QRgb) ignores the alpha bits and sets alpha to 255, so table values compare
    // as opaque colours.
    return hexOf(QColor::fromRgb(rgb));
}

// Glyphs the shaper produces for text in font, in order.
QList<quint32> shapedGlyphs(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    // The line gets no width, so ending the layout gives it the whole text and the runs below
    // cover every character.
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns())
        glyphs += run.glyphIndexes();
    return glyphs;
}

// Character-by-character glyphs, with no substitution.
QList<quint32> cmapGlyphs(const QFont &font, const QString &text)
{
    // Maps each character through the font's character map with no shaping, so ligatures cannot
    // appear; this is the baseline the shaped glyphs must equal.
    return QRawFont::fromFont(font).glyphIndexesForString(text);
}

// --- sample window ------------------------------------------------------------------------

void drawText(QPainter &p, const TextStyle &s, const QColor &fallback, qreal x, qreal &y,
              const QString &text)
{
    p.setFont(s.font);
    p.setPen(s.colorOr(fallback));
    const qreal lh = s.lineHeight();
    const QFontMetricsF fm(s.font);
    // Centre the glyph box inside the line box, as a text layout with a line height does.
    const qreal baseline = y + (lh - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(x, baseline), text);
    // Callers pass y by reference, so repeated calls stack lines one line height apart.
    y += lh;
}

void roundRect(QPainter &p, const QRectF &r, qreal radius, const QColor &fill,
               const QColor &outline = QColor())
{
    // The default QColor is invalid, which means no outline is drawn.
    p.setPen(outline.isValid() ? QPen(outline, 1) : Qt::NoPen);
    p.setBrush(fill);
    // The half-pixel inset centres a 1px pen on pixel edges while keeping the stroke inside r.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A window-like sheet: header, the three faces at every shipped weight, roles, a few controls.
QImage sampleWindow(Brightness b)
{
    // Builds the theme directly rather than reading the current one, so the image does not depend
    // on global state.
    const Theme t = buildTheme(b);
    const QorColors &c = t.c();
    QImage img(1000, 960, QImage::Format_ARGB32_Premultiplied);
    // sampleWindows checks a bottom-left pixel against bg, so nothing may be painted in that
    // corner.
    img.fill(t.background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Header.
    p.fillRect(QRectF(0, 0, img.width(), 64), c.surface);
    p.fillRect(QRectF(0, 63, img.width(), 1), t.divider);
    qreal y = 14;
    drawText(p, display(c.ink, 24, {.w = 800}), c.ink, 24, y, QStringLiteral("Zanvelo"));
    qreal x = 200;
    for (const auto &[label, active] : {std::pair{"Actu Dev", false},
                                        {"Questions", true},
                                        {"Projets", false},
                                        {"Espaces", false},
                                        {"Opportunités", false}}) {
        // The active tab uses brandInk at weight 600; each following label starts after the
        // measured advance plus a 24px gap.
        const TextStyle s =
            sans(14, {.color = active ? c.brandInk : c.muted, .w = active ? 600 : 500});
        qreal ly = 20;
        const QString text = QString::fromUtf8(label);
        drawText(p, s, c.ink, x, ly, text);
        x += QFontMetricsF(s.font).horizontalAdvance(text) + 24;
    }
    // Right-aligned button: 1000 - 190 + 166 = 976 leaves a 24px margin.
    roundRect(p, QRectF(img.width() - 190, 14, 166, 36), 10, c.primary);
    {
        qreal by = 22;
        drawText(p, sans(14, {.color = Qt::white, .w = 600}), c.ink, img.width() - 174, by,
                 QStringLiteral("Poser une question"));
    }

    // Faces card: the faces go on their own layer first, so the card fits them.
    QImage faces(img.size(), QImage::Format_ARGB32_Premultiplied);
    faces.fill(Qt::transparent);
    QPainter fp(&faces);
    fp.setRenderHint(QPainter::Antialiasing);
    const qreal top = 88;
    y = top + 20;
    const qreal left = 48;
    // Adds 6px above and 4px below each caption line.
    const auto caption = [&](const QString &text) {
        y += 6;
        drawText(fp, mono(c.faint, 12, {.w = 500}), c.ink, left, y, text);
        y += 4;
    };
    // Substituted for %2 before the punctuation in the sans sample lines.
    const QChar nb(0x00A0);
    caption(QStringLiteral("display · ") + Fonts::display());
    for (int w : {400, 500, 600, 700, 800})
        drawText(fp, display(c.ink, 26, {.w = w}), c.ink, left, y,
                 QStringLiteral("%1 — Questions et réponses, l’Afrique qui code").arg(w));
    caption(QStringLiteral("sans · ") + Fonts::sans());
    for (int w : {400, 500, 600, 700})
        drawText(fp, sans(16, {.color = c.ink, .height = 1.625, .w = w}), c.ink, left, y,
                 QStringLiteral("%1 — Pose ta question à des devs qui vivent les mêmes "
                                "contraintes%2: «%2Déploiement en 3G%2?%2»")
                     .arg(w)
                     .arg(nb));
    drawText(fp, sans(14, {.color = c.muted, .height = 1.5}), c.ink, left, y,
             QStringLiteral("muted — il y a 3 min · 12 réponses · Résolue"));
    drawText(fp,
             sans(14, {.color = c.brandInk, .deco = TextDeco::underline, .height = 1.5, .w = 600}),
             c.ink, left, y, QStringLiteral("brandInk souligné — Connecte-toi"));
    caption(QStringLiteral("mono · ") + Fonts::mono() + QStringLiteral(" (sans ligatures)"));
    // Sized for four code lines at 14px × 1.55 plus 16px padding: 86.8 + 16 = 102.8.
    const QRectF code(left, y + 4, img.width() - 2 * left, 4 * 14 * 1.55 + 16);
    roundRect(fp, code, 10, c.codeBg);
    // The box starts at y + 4, so the first code line sits 8px inside it.
    y += 12;
    for (int w : {400, 500, 600, 700})
        drawText(fp, mono(QColor(0xE6, 0xE6, 0xE6), 14, {.height = 1.55, .w = w}), c.ink, left + 14,
                 y,
                 QStringLiteral("%1  if (a != b) { x -> y; f => g; i <= 0x0O1lI; } // ok").arg(w));
    fp.end();
    // Ends 28px below the last drawn face line.
    const QRectF card(24, top, img.width() - 48, y + 28 - top);
    roundRect(p, card, t.dialog.radius, c.surface, t.dialog.outline);
    p.drawImage(0, 0, faces);

    // Roles.
    y = card.bottom() + 24;
    drawText(p, display(c.ink, 20), c.ink, 24, y,
             b == Brightness::dark ? QStringLiteral("Rôles — sombre")
                                   : QStringLiteral("Rôles — clair"));
    y += 8;
    // Four columns with three 12px gaps across 952px: (952 - 36) / 4 = 229.
    const qreal sw = (img.width() - 48 - 3 * 12) / 4.0;
    int i = 0;
    for (const RoleRow &row : kRoles) {
        // Example: i = 5 gives column 1 and row 1, so sx = 24 + 241 = 265 and sy = y + 44.
        const qreal sx = 24 + (i % 4) * (sw + 12);
        const qreal sy = y + (i / 4) * 44;
        // c.*row.role reads the member that the table's pointer names.
        roundRect(p, QRectF(sx, sy, 34, 34), 8, c.*row.role, c.border);
        qreal ty = sy + 1;
        drawText(p, mono(c.muted, 12, {.w = 500}), c.ink, sx + 44, ty,
                 QString::fromLatin1(row.name));
        drawText(p, mono(c.faint, 11), c.ink, sx + 44, ty, (c.*row.role).name().toUpper());
        ++i;
    }
    // Five rows of 44px hold the table's 20 roles at four per row.
    y += 5 * 44 + 12;

    // Chips, selection and snack bar.
    qreal cx = 24;
    for (const QString &tag :
         {QStringLiteral("flutter"), QStringLiteral("mobile-money"), QStringLiteral("laravel")}) {
        const TextStyle s = mono(c.chipInk, 12, {.w = 500});
        // Chip width is the tag's advance plus 10px of padding on each side.
        const qreal w = QFontMetricsF(s.font).horizontalAdvance(tag) + 20;
        roundRect(p, QRectF(cx, y, w, 26), 13, c.chipFill);
        qreal ty = y + 4;
        drawText(p, s, c.ink, cx + 10, ty, tag);
        cx += w + 8;
    }
    {
        const TextStyle s = sans(14, {.color = c.ink});
        const QString text = QStringLiteral("texte sélectionné");
        // The selection box starts 16px after the chips, and the text starts 4px inside it; the
        // box is 8px wider than the text.
        p.fillRect(QRectF(cx + 16, y + 2, QFontMetricsF(s.font).horizontalAdvance(text) + 8, 22),
                   t.textSelection.selection);
        qreal ty = y + 2;
        drawText(p, s, c.ink, cx + 20, ty, text);
    }
    const QRectF snack(img.width() - 24 - 330, y - 6, 330, 40);
    roundRect(p, snack, t.snackBar.radius, t.snackBar.background);
    {
        // Centres one text line vertically inside the snack bar.
        qreal ty = snack.top() + (snack.height() - t.snackBar.text.lineHeight()) / 2;
        drawText(p, t.snackBar.text, c.ink, snack.left() + 16, ty,
                 QStringLiteral("Enregistré hors ligne, envoi dès le retour"));
    }
    p.end();
    return img;
}
} // namespace

class TstTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void roles_data();
    void roles();
    void switchingSwapsEveryRole();
    void pinnedSubtreeKeepsItsBrightness();
    void buildThemeMapsTheSet_data();
    void buildThemeMapsTheSet();
    void fontsAreRegistered();
    void textStyles();
    void monoKeepsOperatorsApart_data();
    void monoKeepsOperatorsApart();
    void systemModeFollowsTheSystem();
    void sampleWindows();
};

void TstTheme::initTestCase()
{
    // Registers the bundled faces once, before any test resolves a family.
    Fonts::registerAll();
}

void TstTheme::cleanup()
{
    // Puts the shared theme and probe back to a known state so tests do not leak into each other.
    setCurrentTheme(Brightness::light);
    SystemScheme::setProbe({});
}

void TstTheme::roles_data()
{
    QTest::addColumn<int>("index");
    // One row per role, named after the role, so a failure names the role that differs.
    for (int i = 0; i < int(std::size(kRoles)); ++i)
        QTest::newRow(kRoles[i].name) << i;
}

void TstTheme::roles()
{
    QFETCH(int, index);
    const RoleRow &row = kRoles[index];
    const QorColors &light = QorColors::forBrightness(Brightness::light);
    const QorColors &dark = QorColors::forBrightness(Brightness::dark);
    QCOMPARE(hexOf(light.*row.role), hexOf(row.light));
    QCOMPARE(hexOf(dark.*row.role), hexOf(row.dark));
    // Each set carries its own dark flag.
    QVERIFY(!light.dark);
    QVERIFY(dark.dark);
}

void TstTheme::switchingSwapsEveryRole()
{
    QObject widget;
    setCurrentTheme(Brightness::light);
    // Without a pin, c() returns the shared set for the current brightness, so the very same
    // object is compared.
    QCOMPARE(&c(&widget), &QorColors::forBrightness(Brightness::light));
    setCurrentTheme(Brightness::dark);
    const QorColors &now = c(&widget);
    QVERIFY(now.dark);
    for (const RoleRow &row : kRoles)
        QCOMPARE(hexOf(now.*row.role), hexOf(row.dark));
    // The palette must follow the switch, not only the colour set.
    QCOMPARE(currentTheme().palette.color(QPalette::Window), now.bg);
    QCOMPARE(currentTheme().palette.color(QPalette::Text), now.ink);
}

void TstTheme::pinnedSubtreeKeepsItsBrightness()
{
    QObject root;
    QObject child(&root);
    QObject grandChild(&child);
    QorColors::setOverride(&child, Brightness::dark);
    // Nothing is pinned on root, so it follows the current light theme; grandChild inherits
    // child's dark pin.
    QVERIFY(!c(&root).dark);
    QVERIFY(c(&grandChild).dark);
    setCurrentTheme(Brightness::dark);
    QorColors::setOverride(&root, Brightness::light);
    QVERIFY(!c(&root).dark);
    // The theme is now dark and root is pinned light, but grandChild still reads child's nearer
    // dark pin.
    QVERIFY(c(&grandChild).dark); // the nearest pin wins
    QorColors::setOverride(&child, std::nullopt);
    // With child's pin cleared, grandChild falls back to root's light pin.
    QVERIFY(!c(&grandChild).dark);
    // A null object has no pins and gets the current theme, which is dark here.
    QVERIFY(c(nullptr).dark);
}

void TstTheme::buildThemeMapsTheSet_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TstTheme::buildThemeMapsTheSet()
{
    QFETCH(bool, dark);
    const Brightness b = dark ? Brightness::dark : Brightness::light;
    const Theme t = buildTheme(b);
    const QorColors &c = QorColors::forBrightness(b);
    QCOMPARE(t.c().dark, dark);
    QCOMPARE(t.scheme.primary, c.primary);
    QCOMPARE(t.scheme.secondary, c.brand);
    // The error colours are fixed per brightness rather than taken from QorColors.
    QCOMPARE(t.scheme.error.name(), dark ? QStringLiteral("#f87171") : QStringLiteral("#dc2626"));
    QCOMPARE(t.scheme.onError, QColor(Qt::white));
    QCOMPARE(t.scheme.onSurface, c.ink);
    QCOMPARE(t.scheme.surfaceContainerHighest, c.surfaceAlt);
    QCOMPARE(t.scheme.outline, c.borderStrong);
    QCOMPARE(t.scheme.outlineVariant, c.border);
    QCOMPARE(t.background, c.bg);
    QCOMPARE(t.divider, c.border);
    // Highlight is fully transparent.
    QCOMPARE(t.highlight.alpha(), 0);
    QCOMPARE(t.hover.rgb(), c.surfaceAlt.rgb());
    // Hover is surfaceAlt at 60% alpha: qRound(153.0) = 153.
    QCOMPARE(t.hover.alpha(), qRound(0.6 * 255));
    QCOMPARE(t.textSelection.cursor, c.focus);
    QCOMPARE(t.textSelection.selection.rgb(), QColor(0x1F, 0x6E, 0x9C).rgb());
    // Selection alpha is 0.35 × 255 = 89.25, which rounds to 89.
    QCOMPARE(t.textSelection.selection.alpha(), qRound(0.35 * 255));
    QCOMPARE(t.textSelection.handle.alpha(), 255);
    QCOMPARE(t.palette.color(QPalette::Highlight), t.textSelection.selection);

    QCOMPARE(t.text.titleLarge.font.family(), Fonts::display());
    QCOMPARE(t.text.titleLarge.font.pixelSize(), 24);
    QCOMPARE(t.text.titleLarge.font.weight(), QFont::Bold);
    QCOMPARE(t.text.titleMedium.font.weight(), QFont::DemiBold);
    QCOMPARE(*t.text.bodyMedium.height, 1.625);
    QCOMPARE(*t.text.bodySmall.color, c.muted);
    // No colour is set, so the text takes its colour from where it is drawn.
    QVERIFY(!t.text.labelLarge.color); // inherits
    QCOMPARE(t.font.family(), Fonts::sans());

    QCOMPARE(t.snackBar.background.name(), QStringLiteral("#0a2433"));
    QCOMPARE(t.snackBar.text.font.weight(), QFont::Medium);
    QCOMPARE(t.snackBar.radius, 10.0);
    QCOMPARE(t.dialog.background, c.surface);
    QCOMPARE(t.dialog.radius, 14.0);
    QCOMPARE(t.dialog.outline, c.border);
    QCOMPARE(t.sheet.topRadius, 20.0);
    QCOMPARE(t.scrollbar.thickness, 6.0);
    QCOMPARE(t.scrollbar.radius, 3.0);
    QCOMPARE(t.scrollbar.thumb, c.borderStrong);
}

void TstTheme::fontsAreRegistered()
{
    // The woff2 files must really load: a fallback family would silently change every text.
    QCOMPARE(Fonts::sans(), QStringLiteral("Instrument Sans"));
    // Only the prefix is fixed, because the registered family name may carry a suffix.
    QVERIFY2(Fonts::display().startsWith(u"Bricolage Grotesque"_qs), qPrintable(Fonts::display()));
    QCOMPARE(Fonts::mono(), QStringLiteral("JetBrains Mono"));
    for (const TextStyle &s : {display(Qt::black, 20, {.w = 800}), sans(14, {.w = 600}),
                               mono(Qt::black, 13, {.w = 700})}) {
        // QFontInfo reports the font actually matched, so a missing family or weight shows up as a
        // mismatch here.
        const QFontInfo info(s.font);
        QCOMPARE(info.family(), s.font.family());
        QCOMPARE(info.weight(), s.font.weight());
    }
}

void TstTheme::textStyles()
{
    const TextStyle d = display(Qt::red, 30);
    QCOMPARE(d.font.letterSpacingType(), QFont::AbsoluteSpacing);
    QVERIFY(qFuzzyCompare(*d.letterSpacing, -0.66));
    // A 1/64px tolerance allows for rounding in the spacing the font stores.
    QVERIFY(qAbs(d.font.letterSpacing() - -0.66) <= 1.0 / 64);
    QCOMPARE(d.font.weight(), QFont::Bold);
    // For size 30 the display line height is 36, that is 1.2 × size.
    QCOMPARE(d.lineHeight(), 36.0);
    QCOMPARE(*d.color, QColor(Qt::red));

    const TextStyle s = sans(13, {.ls = 0.5});
    QCOMPARE(*s.letterSpacing, 0.5);
    QCOMPARE(s.font.letterSpacing(), 0.5);
    QCOMPARE(s.font.weight(), QFont::Normal);
    QVERIFY(!s.color);
    QVERIFY(!s.height);
    // With no height factor, lineHeight comes from the font metrics instead.
    QVERIFY(s.lineHeight() > 13); // the font's own line spacing
    QVERIFY(sans(13, {.deco = TextDeco::underline}).font.underline());
    QVERIFY(sans(13, {.deco = TextDeco::lineThrough}).font.strikeOut());
    QVERIFY(!sans(13).letterSpacing); // inherited
    QCOMPARE(sans(13).font.letterSpacing(), 0.0);

    const TextStyle m = mono(Qt::blue, 12, {.height = 1.5, .w = 600});
    QCOMPARE(m.font.family(), Fonts::mono());
    QCOMPARE(m.font.weight(), QFont::DemiBold);
    // 12px × 1.5 = 18.
    QCOMPARE(m.lineHeight(), 18.0);
}

void TstTheme::monoKeepsOperatorsApart_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("arrow") << "->";
    QTest::newRow("not equal") << "!=";
    QTest::newRow("fat arrow") << "=>";
    QTest::newRow("in code") << "if (a != b) return x->y;";
}

void TstTheme::monoKeepsOperatorsApart()
{
    QFETCH(QString, text);
    const QFont code = mono(Qt::black, 14).font;
    // mono() must keep each operator as one glyph per character, exactly as the character map
    // gives them.
    QCOMPARE(shapedGlyphs(code, text), cmapGlyphs(code, text));

    // The font does join them when shaped normally, so the check above means something.
    if (text.size() == 2) {
        QFont shaped(code);
        // With the default strategy the font is shaped normally, and the two-character operators
        // then come out as different glyphs. That proves mono()'s settings are what keep them
        // apart.
        shaped.setStyleStrategy(QFont::PreferDefault);
        QVERIFY(shapedGlyphs(shaped, text) != cmapGlyphs(shaped, text));
    }
}

void TstTheme::systemModeFollowsTheSystem()
{
    // The test installs a probe and then rechecks, so the system scheme is read from the probe
    // right away.
    SystemScheme::start();
    bool systemDark = false;
    SystemScheme::setProbe([&systemDark] { return std::optional<bool>(systemDark); });
    SystemScheme::recheck();
    QCOMPARE(effectiveBrightness(ThemeModeSetting::system), Brightness::light);

    int calls = 0;
    QObject context;
    // Counts change notifications for as long as context lives.
    SystemScheme::dark().listen(&context, [&calls] { ++calls; });
    systemDark = true;
    // The platform announces a switch to every window: one probe, one change.
    QObject windowA, windowB;
    QEvent changeA(QEvent::ThemeChange), changeB(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&windowA, &changeA);
    QCoreApplication::sendEvent(&windowB, &changeB);
    // QTRY_COMPARE spins the event loop. The two ThemeChange events must lead to exactly one
    // notification, not one per window.
    QTRY_COMPARE(calls, 1);
    QCOMPARE(effectiveBrightness(ThemeModeSetting::system), Brightness::dark);
    // Explicit light and dark settings ignore the system scheme.
    QCOMPARE(effectiveBrightness(ThemeModeSetting::light), Brightness::light);
    QCOMPARE(effectiveBrightness(ThemeModeSetting::dark), Brightness::dark);

    // A probe without an answer keeps the last known scheme.
    SystemScheme::setProbe([] { return std::optional<bool>(); });
    SystemScheme::recheck();
    // The probe returned no answer, so the earlier dark value stays.
    QVERIFY(SystemScheme::dark().get());
    SystemScheme::stop();
}

void TstTheme::sampleWindows()
{
    // The PNGs go next to the test binary.
    const QDir out(QCoreApplication::applicationDirPath());
    for (const auto &[b, name] : {std::pair{Brightness::light, "theme_sample_light.png"},
                                  std::pair{Brightness::dark, "theme_sample_dark.png"}}) {
        const QImage img = sampleWindow(b);
        // (2, height - 2) lies in a corner that only the background fill reaches.
        QCOMPARE(img.pixelColor(2, img.height() - 2), QorColors::forBrightness(b).bg);
        const QString path = out.filePath(QString::fromLatin1(name));
        // The path is the failure message, so an unwritable location is easy to see.
        QVERIFY2(img.save(path), qPrintable(path));
        qInfo("sample window: %s", qPrintable(path));
    }
}

// Creates the application object and runs each private slot in declaration order.
QTEST_MAIN(TstTheme)
#include "tst_theme.moc"
