/*
 * Registers the bundled font files with Qt and hands out the family names to use for body text,
 * titles and code. registerAll fills one process-wide Families record from the file names, and
 * sans, display and mono read it, falling back to a generic family for any slot that stayed empty.
 */
#include "core/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>

namespace {
// One family name per role; an empty name means no file for that role loaded.
struct Families
{
    QString sans, display, mono;
};

Families &families()
{
    static Families f;
    return f;
}
} // namespace

void Fonts::registerAll()
{
    // Later calls return at once, so the files are added to the font database only once.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QDir dir(QStringLiteral(":/assets/fonts"));
    for (const QString &file : dir.entryList({QStringLiteral("*.woff2")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        const QStringList names = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || names.isEmpty()) {
            qWarning("Fonts: could not load %s", qPrintable(file));
            continue;
        }
        // The slot comes from the file-name prefix; any other file counts as a mono face.
        QString &slot = file.startsWith(QLatin1String("instrument-sans")) ? families().sans
                        : file.startsWith(QLatin1String("bricolage"))     ? families().display
                                                                          : families().mono;
        // Files are visited in name order and the first family found for a slot is kept.
        if (slot.isEmpty())
            slot = names.first();
    }
}

QString Fonts::sans()
{
    return families().sans.isEmpty() ? QStringLiteral("Sans Serif") : families().sans;
}

QString Fonts::display()
{
    // Titles fall back to the body family, and through it to "Sans Serif".
    return families().display.isEmpty() ? sans() : families().display;
}

QString Fonts::mono()
{
    return families().mono.isEmpty() ? QStringLiteral("Monospace") : families().mono;
}
