/*
 * Holds a built-in table of the 54 African countries and answers look-ups on it. The UTF-16 rows
 * of kRows become a QList<Country> once, on the first call to kCountryList, and countryIndex keys
 * that list by the normText folding of each country's French name, English name, code and slug.
 * findCountry folds its input the same way and looks it up in that index, and countryName and
 * canonicalCountry build on findCountry. name, capital and sortedCountries choose French or
 * English from the L10n language at the moment of each call, so their results follow a language
 * switch without any rebuild.
 */
#include "core/countries.h"

#include "core/l10n.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// One catalogue row as static UTF-16 literals; kCountryList turns each field into a QString, in
// this field order.
struct Row
{
    const char16_t *code, *nameFr, *nameEn, *capitalFr, *capitalEn, *slug;
};

// The apostrophes of Côte d’Ivoire and N’Djamena are U+2019, as the names are displayed.
constexpr Row kRows[] = {
    {u"ZA", u"Afrique du Sud", u"South Africa", u"Pretoria", u"Pretoria", u"pays-afrique-du-sud"},
    {u"DZ", u"Algérie", u"Algeria", u"Alger", u"Algiers", u"pays-algerie"},
    {u"AO", u"Angola", u"Angola", u"Luanda", u"Luanda", u"pays-angola"},
    {u"BJ", u"Bénin", u"Benin", u"Porto-Novo", u"Porto-Novo", u"pays-benin"},
    {u"BW", u"Botswana", u"Botswana", u"Gaborone", u"Gaborone", u"pays-botswana"},
    {u"BF", u"Burkina Faso", u"Burkina Faso", u"Ouagadougou", u"Ouagadougou", u"pays-burkina-faso"},
    {u"BI", u"Burundi", u"Burundi", u"Gitega", u"Gitega", u"pays-burundi"},
    {u"CM", u"Cameroun", u"Cameroon", u"Yaoundé", u"Yaoundé", u"pays-cameroun"},
    {u"CV", u"Cap-Vert", u"Cape Verde", u"Praia", u"Praia", u"pays-cap-vert"},
    {u"CF", u"Centrafrique", u"Central African Republic",
     u"Bangui", u"Bangui", u"pays-centrafrique"},
    {u"KM", u"Comores", u"Comoros", u"Moroni", u"Moroni", u"pays-comores"},
    {u"CG", u"Congo", u"Republic of the Congo", u"Brazzaville", u"Brazzaville", u"pays-congo"},
    {u"CI", u"Côte d’Ivoire", u"Ivory Coast",
     u"Yamoussoukro", u"Yamoussoukro", u"pays-cote-d-ivoire"},
    {u"DJ", u"Djibouti", u"Djibouti", u"Djibouti", u"Djibouti", u"pays-djibouti"},
    {u"EG", u"Égypte", u"Egypt", u"Le Caire", u"Cairo", u"pays-egypte"},
    {u"ER", u"Érythrée", u"Eritrea", u"Asmara", u"Asmara", u"pays-erythree"},
    {u"SZ", u"Eswatini", u"Eswatini", u"Mbabane", u"Mbabane", u"pays-eswatini"},
    {u"ET", u"Éthiopie", u"Ethiopia", u"Addis-Abeba", u"Addis Ababa", u"pays-ethiopie"},
    {u"GA", u"Gabon", u"Gabon", u"Libreville", u"Libreville", u"pays-gabon"},
    {u"GM", u"Gambie", u"Gambia", u"Banjul", u"Banjul", u"pays-gambie"},
    {u"GH", u"Ghana", u"Ghana", u"Accra", u"Accra", u"pays-ghana"},
    {u"GN", u"Guinée", u"Guinea", u"Conakry", u"Conakry", u"pays-guinee"},
    {u"GQ", u"Guinée équatoriale", u"Equatorial Guinea",
     u"Malabo", u"Malabo", u"pays-guinee-equatoriale"},
    {u"GW", u"Guinée-Bissau", u"Guinea-Bissau", u"Bissau", u"Bissau", u"pays-guinee-bissau"},
    {u"KE", u"Kenya", u"Kenya", u"Nairobi", u"Nairobi", u"pays-kenya"},
    {u"LS", u"Lesotho", u"Lesotho", u"Maseru", u"Maseru", u"pays-lesotho"},
    {u"LR", u"Libéria", u"Liberia", u"Monrovia", u"Monrovia", u"pays-liberia"},
    {u"LY", u"Libye", u"Libya", u"Tripoli", u"Tripoli", u"pays-libye"},
    {u"MG", u"Madagascar", u"Madagascar", u"Antananarivo", u"Antananarivo", u"pays-madagascar"},
    {u"MW", u"Malawi", u"Malawi", u"Lilongwe", u"Lilongwe", u"pays-malawi"},
    {u"ML", u"Mali", u"Mali", u"Bamako", u"Bamako", u"pays-mali"},
    {u"MA", u"Maroc", u"Morocco", u"Rabat", u"Rabat", u"pays-maroc"},
    {u"MU", u"Maurice", u"Mauritius", u"Port-Louis", u"Port Louis", u"pays-maurice"},
    {u"MR", u"Mauritanie", u"Mauritania", u"Nouakchott", u"Nouakchott", u"pays-mauritanie"},
    {u"MZ", u"Mozambique", u"Mozambique", u"Maputo", u"Maputo", u"pays-mozambique"},
    {u"NA", u"Namibie", u"Namibia", u"Windhoek", u"Windhoek", u"pays-namibie"},
    {u"NE", u"Niger", u"Niger", u"Niamey", u"Niamey", u"pays-niger"},
    {u"NG", u"Nigeria", u"Nigeria", u"Abuja", u"Abuja", u"pays-nigeria"},
    {u"UG", u"Ouganda", u"Uganda", u"Kampala", u"Kampala", u"pays-ouganda"},
    {u"CD", u"RD Congo", u"DR Congo", u"Kinshasa", u"Kinshasa", u"pays-rd-congo"},
    {u"RW", u"Rwanda", u"Rwanda", u"Kigali", u"Kigali", u"pays-rwanda"},
    {u"ST", u"Sao Tomé-et-Principe", u"São Tomé and Príncipe",
     u"São Tomé", u"São Tomé", u"pays-sao-tome-et-principe"},
    {u"SN", u"Sénégal", u"Senegal", u"Dakar", u"Dakar", u"pays-senegal"},
    {u"SC", u"Seychelles", u"Seychelles", u"Victoria", u"Victoria", u"pays-seychelles"},
    {u"SL", u"Sierra Leone", u"Sierra Leone", u"Freetown", u"Freetown", u"pays-sierra-leone"},
    {u"SO", u"Somalie", u"Somalia", u"Mogadiscio", u"Mogadishu", u"pays-somalie"},
    {u"SD", u"Soudan", u"Sudan", u"Khartoum", u"Khartoum", u"pays-soudan"},
    {u"SS", u"Soudan du Sud", u"South Sudan", u"Djouba", u"Juba", u"pays-soudan-du-sud"},
    {u"TZ", u"Tanzanie", u"Tanzania", u"Dodoma", u"Dodoma", u"pays-tanzanie"},
    {u"TD", u"Tchad", u"Chad", u"N’Djamena", u"N’Djamena", u"pays-tchad"},
    {u"TG", u"Togo", u"Togo", u"Lomé", u"Lomé", u"pays-togo"},
    {u"TN", u"Tunisie", u"Tunisia", u"Tunis", u"Tunis", u"pays-tunisie"},
    {u"ZM", u"Zambie", u"Zambia", u"Lusaka", u"Lusaka", u"pays-zambie"},
    {u"ZW", u"Zimbabwe", u"Zimbabwe", u"Harare", u"Harare", u"pays-zimbabwe"},
};

// English only when the language is exactly "en"; French and any other stored code read the French
// fields.
bool isEnglish()
{
    return L10n::i().lang() == QLatin1String("en");
}

} // namespace

// Chosen at each call, so a Country kept from before a language switch shows the new language.
QString Country::name() const
{
    return isEnglish() ? nameEn : nameFr;
}

QString Country::capital() const
{
    return isEnglish() ? capitalEn : capitalFr;
}

// The lambda runs once, on the first call, and the list keeps the row order of kRows.
const QList<Country> &kCountryList()
{
    static const QList<Country> list = [] {
        QList<Country> l;
        l.reserve(std::size(kRows));
        for (const Row &r : kRows) {
            l.append({QString::fromUtf16(r.code), QString::fromUtf16(r.nameFr),
                      QString::fromUtf16(r.nameEn), QString::fromUtf16(r.capitalFr),
                      QString::fromUtf16(r.capitalEn), QString::fromUtf16(r.slug)});
        }
        return l;
    }();
    return list;
}

// Built from kCountryList on first use, so both hold the same Country values. Folded keys differ
// by source: "Côte d’Ivoire" gives "cote divoire", while its slug gives "pays cote d ivoire"; both
// map to the same country.
const QHash<QString, Country> &countryIndex()
{
    static const QHash<QString, Country> index = [] {
        QHash<QString, Country> h;
        for (const Country &c : kCountryList()) {
            // insert() replaces: a later country sharing a key would win, one country's
            // identical keys (Djibouti/Djibouti) collapse into one.
            for (const QString *key : {&c.nameFr, &c.nameEn, &c.code, &c.slug})
                h.insert(normText(*key), c);
        }
        return h;
    }();
    return index;
}

// kAccented and kPlain pair by position (28 characters each), so a letter added to one needs its
// plain form at the same index in the other.
QString normText(const QString &text)
{
    static const QString kAccented = QStringLiteral("àáâãäåçèéêëìíîïñòóôõöùúûüýÿœ");
    static const QString kPlain = QStringLiteral("aaaaaaceeeeiiiinooooouuuuyyo");
    static const QRegularExpression kApostrophes(QStringLiteral("[’'`´]"));
    static const QRegularExpression kSeparators(QStringLiteral("[-–\\s]+"),
                                                QRegularExpression::UseUnicodePropertiesOption);

    // Lower-cased first because kAccented lists only lower-case letters: "Égypte" becomes
    // "égypte", then "egypte".
    const QString lower = text.toLower();
    QString folded;
    folded.reserve(lower.size());
    // By code point: a surrogate pair is copied whole and never matches a folded letter.
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar ch = lower.at(i);
        if (ch.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            folded.append(ch);
            folded.append(lower.at(++i));
            continue;
        }
        // A letter outside kAccented is kept as it is, so letters beyond this set stay accented.
        const qsizetype at = kAccented.indexOf(ch);
        folded.append(at >= 0 ? kPlain.at(at) : ch);
    }
    // Apostrophes go before separators are joined, so "d’Ivoire" becomes "divoire" rather than "d
    // ivoire".
    folded.remove(kApostrophes);
    // Runs of hyphens, en dashes and whitespace become one space: "Sao Tomé-et-Principe" folds to
    // "sao tome et principe".
    folded.replace(kSeparators, QStringLiteral(" "));
    return folded.trimmed();
}

// A blank or whitespace-only value returns none before the index is built or searched.
std::optional<Country> findCountry(const QString &value)
{
    if (value.trimmed().isEmpty())
        return std::nullopt;
    const auto &index = countryIndex();
    // Any spelling that folds to a key matches: "cote d'ivoire", "CI" and "pays-cote-d-ivoire" all
    // give the same country.
    const auto it = index.constFind(normText(value));
    if (it == index.constEnd())
        return std::nullopt;
    return *it;
}

// The fallback returns the value untouched, not trimmed, unlike canonicalCountry.
QString countryName(const QString &value)
{
    if (const auto c = findCountry(value))
        return c->name();
    return value;
}

// Example: "cote d'ivoire" is stored as "Côte d’Ivoire"; unknown text such as "  Atlantis " is
// stored as "Atlantis".
QString canonicalCountry(const QString &value)
{
    if (const auto c = findCountry(value))
        return c->nameFr;
    return value.trimmed();
}

// Sorted on the folded name so accents do not push a country to the end: in French "Égypte" sorts
// as "egypte", among the E names, not after "Zimbabwe".
QList<Country> sortedCountries()
{
    QList<std::pair<QString, Country>> keyed;
    keyed.reserve(kCountryList().size());
    for (const Country &c : kCountryList())
        keyed.append({normText(c.name()), c});
    // Plain code-unit order of the folded names; ties keep the catalogue's order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Country> sorted;
    sorted.reserve(keyed.size());
    for (const auto &k : keyed)
        sorted.append(k.second);
    return sorted;
}
