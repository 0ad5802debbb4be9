#pragma once

#include <QList>
#include <QString>

#include <optional>

// The 54 countries of the platform, as the program's catalogue has them: ISO code, French and
// English names, and the slug of the country's space. The server keeps its own copy so that it
// builds without the program's libraries.
struct Country
{
    QString code;
    QString nameFr;
    QString nameEn;
    QString slug;
};

namespace Countries {

const QList<Country> &all();

// Finds a country by French or English name, ISO code or slug, ignoring case, accents,
// apostrophes and hyphens. None for an empty or unknown value.
std::optional<Country> find(const QString &value);

} // namespace Countries
