#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One of the 54 African countries the platform is organised around. Built in, never fetched.
struct Country
{
    QString code;      // ISO 3166-1 alpha-2, upper case
    QString nameFr;    // with accents and typographic apostrophe
    QString nameEn;
    QString capitalFr;
    QString capitalEn;
    QString slug;      // the country's space page: "pays-" + folded French name

    // In the interface's current language.
    QString name() const;
    QString capital() const;

    bool operator==(const Country &other) const { return code == other.code; }
};

// The catalogue in its fixed order (alphabetical by French name), built once.
const QList<Country> &kCountryList();

// Folded text of every French name, English name, code and slug → its country, built once.
const QHash<QString, Country> &countryIndex();

// The folding every country look-up and country search box uses: lower case, Latin-1 accents
// and œ to plain letters, apostrophes removed, hyphen/dash/space runs to one space, trimmed.
QString normText(const QString &text);

// The country a name (either language), code or slug denotes, however it is accented or
// hyphenated; none for an empty value or a value outside the catalogue.
std::optional<Country> findCountry(const QString &value);

// The localized name of a known country, else the value unchanged (a null value stays null,
// free text is shown as typed).
QString countryName(const QString &value);

// The form stored on a profile: the French name of a known country, else the trimmed value.
QString canonicalCountry(const QString &value);

// The 54 countries ordered by their folded name in the current language.
QList<Country> sortedCountries();
