/*
 * Holds a fixed catalogue of countries and looks one up through a lazily built hash that maps the
 * folded form of each country's French name, English name, code and slug to its position in the
 * list. find() folds its argument with the same TextRules::fold used to build the index, so both
 * sides compare in one normal form.
 */
#include "core/countries.h"

#include "core/text_rules.h"

#include <QHash>

namespace Countries {

const QList<Country> &all()
{
    // Built once, on the first call, and never changed afterward; find() stores positions into
    // this list, so the index and the list stay in step.
    static const QList<Country> list = {
        {"ZA", u"Afrique du Sud"_qs, "South Africa", "pays-afrique-du-sud"},
        {"DZ", u"Algérie"_qs, "Algeria", "pays-algerie"},
        {"AO", u"Angola"_qs, "Angola", "pays-angola"},
        {"BJ", u"Bénin"_qs, "Benin", "pays-benin"},
        {"BW", u"Botswana"_qs, "Botswana", "pays-botswana"},
        {"BF", u"Burkina Faso"_qs, "Burkina Faso", "pays-burkina-faso"},
        {"BI", u"Burundi"_qs, "Burundi", "pays-burundi"},
        {"CM", u"Cameroun"_qs, "Cameroon", "pays-cameroun"},
        {"CV", u"Cap-Vert"_qs, "Cape Verde", "pays-cap-vert"},
        {"CF", u"Centrafrique"_qs, "Central African Republic", "pays-centrafrique"},
        {"KM", u"Comores"_qs, "Comoros", "pays-comores"},
        {"CG", u"Congo"_qs, "Republic of the Congo", "pays-congo"},
        {"CI", u"Côte d’Ivoire"_qs, "Ivory Coast", "pays-cote-d-ivoire"},
        {"DJ", u"Djibouti"_qs, "Djibouti", "pays-djibouti"},
        {"EG", u"Égypte"_qs, "Egypt", "pays-egypte"},
        {"ER", u"Érythrée"_qs, "Eritrea", "pays-erythree"},
        {"SZ", u"Eswatini"_qs, "Eswatini", "pays-eswatini"},
        {"ET", u"Éthiopie"_qs, "Ethiopia", "pays-ethiopie"},
        {"GA", u"Gabon"_qs, "Gabon", "pays-gabon"},
        {"GM", u"Gambie"_qs, "Gambia", "pays-gambie"},
        {"GH", u"Ghana"_qs, "Ghana", "pays-ghana"},
        {"GN", u"Guinée"_qs, "Guinea", "pays-guinee"},
        {"GQ", u"Guinée équatoriale"_qs, "Equatorial Guinea", "pays-guinee-equatoriale"},
        {"GW", u"Guinée-Bissau"_qs, "Guinea-Bissau", "pays-guinee-bissau"},
        {"KE", u"Kenya"_qs, "Kenya", "pays-kenya"},
        {"LS", u"Lesotho"_qs, "Lesotho", "pays-lesotho"},
        {"LR", u"Libéria"_qs, "Liberia", "pays-liberia"},
        {"LY", u"Libye"_qs, "Libya", "pays-libye"},
        {"MG", u"Madagascar"_qs, "Madagascar", "pays-madagascar"},
        {"MW", u"Malawi"_qs, "Malawi", "pays-malawi"},
        {"ML", u"Mali"_qs, "Mali", "pays-mali"},
        {"MA", u"Maroc"_qs, "Morocco", "pays-maroc"},
        {"MU", u"Maurice"_qs, "Mauritius", "pays-maurice"},
        {"MR", u"Mauritanie"_qs, "Mauritania", "pays-mauritanie"},
        {"MZ", u"Mozambique"_qs, "Mozambique", "pays-mozambique"},
        {"NA", u"Namibie"_qs, "Namibia", "pays-namibie"},
        {"NE", u"Niger"_qs, "Niger", "pays-niger"},
        {"NG", u"Nigeria"_qs, "Nigeria", "pays-nigeria"},
        {"UG", u"Ouganda"_qs, "Uganda", "pays-ouganda"},
        {"CD", u"RD Congo"_qs, "DR Congo", "pays-rd-congo"},
        {"RW", u"Rwanda"_qs, "Rwanda", "pays-rwanda"},
        {"ST", u"Sao Tomé-et-Principe"_qs, u"São Tomé and Príncipe"_qs,
         "pays-sao-tome-et-principe"},
        {"SN", u"Sénégal"_qs, "Senegal", "pays-senegal"},
        {"SC", u"Seychelles"_qs, "Seychelles", "pays-seychelles"},
        {"SL", u"Sierra Leone"_qs, "Sierra Leone", "pays-sierra-leone"},
        {"SO", u"Somalie"_qs, "Somalia", "pays-somalie"},
        {"SD", u"Soudan"_qs, "Sudan", "pays-soudan"},
        {"SS", u"Soudan du Sud"_qs, "South Sudan", "pays-soudan-du-sud"},
        {"TZ", u"Tanzanie"_qs, "Tanzania", "pays-tanzanie"},
        {"TD", u"Tchad"_qs, "Chad", "pays-tchad"},
        {"TG", u"Togo"_qs, "Togo", "pays-togo"},
        {"TN", u"Tunisie"_qs, "Tunisia", "pays-tunisie"},
        {"ZM", u"Zambie"_qs, "Zambia", "pays-zambie"},
        {"ZW", u"Zimbabwe"_qs, "Zimbabwe", "pays-zimbabwe"},
    };
    return list;
}

std::optional<Country> find(const QString &value)
{
    // Built on the first call of find(). QHash::insert replaces an existing key, so when two keys
    // fold to the same text the later entry in the list wins; a country whose code or slug folds
    // like its own name just rewrites the same position.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const QList<Country> &list = all();
        for (int i = 0; i < list.size(); ++i) {
            // Four keys per country: Côte d’Ivoire, for one, answers to its French name, "Ivory
            // Coast", "CI" and "pays-cote-d-ivoire", each taken after folding.
            for (const QString &key : {list[i].nameFr, list[i].nameEn, list[i].code, list[i].slug})
                h.insert(TextRules::fold(key), i);
        }
        return h;
    }();
    const QString key = TextRules::fold(value);
    // Input whose folded form is empty returns none before any lookup.
    if (key.isEmpty())
        return std::nullopt;
    const auto it = index.constFind(key);
    if (it == index.constEnd())
        return std::nullopt;
    // Returns a copy of the catalogue entry at the stored position.
    return all().at(*it);
}

} // namespace Countries
