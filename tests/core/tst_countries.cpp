// The built-in catalogue of African countries: its data, the folding every look-up uses,
// and resolving names, codes and slugs in both languages.

#include "core/countries.h"
#include "core/l10n.h"
#include "data/prefs.h"
#include "support/wait.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class TestCountries : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Blocks until the locale change has finished, so the next assertion sees the new language on
    // the shared L10n instance.
    static void setLang(const QString &code) { zvtest::wait(L10n::i().setLocale(code)); }

    // Returns the index of the first country with `code`, or −1 when there is none. The
    // comparisons below rely on this to locate countries by code.
    static int position(const QList<Country> &list, const QString &code)
    {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).code == code)
                return int(i);
        }
        return -1;
    }

private Q_SLOTS:
    // Prefs backs the language setting, so it is opened once for the whole run in a temporary
    // directory that is removed with the test object.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(Prefs::open(m_dir.filePath(QStringLiteral("prefs.sqlite"))));
    }
    // The language persists in the singleton between tests, and several tests switch to English,
    // so each test starts again in French.
    void init() { setLang(QStringLiteral("fr")); }

    void catalogueIsConsistent()
    {
        const QList<Country> &list = kCountryList();
        // Pins the catalogue to 54 entries. Each entry must have all five texts non-empty and a
        // two-letter upper-case code, and the failure message names the code.
        QCOMPARE(list.size(), 54);
        QSet<QString> codes;
        for (const Country &c : list) {
            QVERIFY2(!c.code.isEmpty() && !c.nameFr.isEmpty() && !c.nameEn.isEmpty()
                         && !c.capitalFr.isEmpty() && !c.capitalEn.isEmpty(),
                     qPrintable(c.code));
            QVERIFY2(c.code.size() == 2 && c.code == c.code.toUpper(), qPrintable(c.code));
            codes.insert(c.code);
            // The slug is the folded French name with hyphens (an apostrophe separates words
            // there); a typo in either shows here.
            const QString words = normText(QString(c.nameFr).replace(QChar(0x2019), ' '));
            // Example: "Côte d’Ivoire" becomes "Côte d Ivoire", folds to "cote d ivoire", and so
            // its slug must be "pays-cote-d-ivoire".
            QCOMPARE(c.slug, QStringLiteral("pays-") + QString(words).replace(' ', '-'));
        }
        // A set smaller than 54 would mean a duplicated code.
        QCOMPARE(codes.size(), 54);
        QCOMPARE(list.first().nameFr, QStringLiteral("Afrique du Sud"));
        QCOMPARE(list.last().nameFr, QStringLiteral("Zimbabwe"));
        // The index holds 192 keys for 54 countries, so several keys lead to each country. Any
        // change in what gets indexed shows here as a different count.
        QCOMPARE(countryIndex().size(), 192);
    }

    void typographicApostrophes()
    {
        const Country ci = *findCountry(QStringLiteral("CI"));
        const Country td = *findCountry(QStringLiteral("TD"));
        // The catalogue stores the typographic apostrophe U+2019, not the ASCII one; lookUp checks
        // that the ASCII form still matches.
        QCOMPARE(ci.nameFr, QStringLiteral("C\u00f4te d\u2019Ivoire"));
        QCOMPARE(td.capitalFr, QStringLiteral("N\u2019Djamena"));
        QCOMPARE(td.capitalEn, QStringLiteral("N\u2019Djamena"));
    }

    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        // Œ folds to a single o, not "oe".
        QTest::newRow("oe ligature") << QStringLiteral("Œuvre") << QStringLiteral("ouvre");
        // Apostrophes are removed without leaving a space, so the words join ("d’Ivoire" becomes
        // "divoire"), while hyphens in the slug row become spaces.
        QTest::newRow("typographic apostrophe")
            << QStringLiteral("Côte d’Ivoire") << QStringLiteral("cote divoire");
        QTest::newRow("slug") << QStringLiteral("pays-cote-d-ivoire")
                              << QStringLiteral("pays cote d ivoire");
        QTest::newRow("code") << QStringLiteral("CI") << QStringLiteral("ci");
        QTest::newRow("hyphen and outer blanks")
            << QStringLiteral("  Guinée-Bissau \t") << QStringLiteral("guinee bissau");
        QTest::newRow("apostrophe inside word")
            << QStringLiteral("N’Djamena") << QStringLiteral("ndjamena");
        QTest::newRow("backtick, acute, ascii quote")
            << QStringLiteral("a`b´c'd") << QStringLiteral("abcd");
        // A run of mixed spaces, dashes, no-break spaces and hyphens collapses to one space.
        QTest::newRow("dash, no-break space and hyphen run")
            << QStringLiteral("a -\u2013\u00a0- b") << QStringLiteral("a b");
        // Letters outside the fold table are only lower-cased.
        QTest::newRow("outside the fold stays")
            << QStringLiteral("Æ Straße Ł") << QStringLiteral("æ straße ł");
        // The two UTF-16 units of a character above U+FFFF must pass through untouched while the É
        // after them still folds.
        QTest::newRow("surrogate pair kept whole")
            << QStringLiteral("\U0001F600É") << QStringLiteral("\U0001F600e");
        // Each of the 28 capitals maps to exactly one letter, so both strings have the same
        // length.
        QTest::newRow("every folded letter")
            << QStringLiteral("ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝŸŒ")
            << QStringLiteral("aaaaaaceeeeiiiinooooouuuuyyo");
        QTest::newRow("empty") << QString() << QString();
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(normText(text), folded);
    }

    void lookUp_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code"); // empty: none
        QTest::newRow("code lower") << QStringLiteral("ci") << QStringLiteral("CI");
        QTest::newRow("code upper") << QStringLiteral("CI") << QStringLiteral("CI");
        QTest::newRow("ascii apostrophe")
            << QStringLiteral("Côte d'Ivoire") << QStringLiteral("CI");
        QTest::newRow("folded") << QStringLiteral("cote divoire") << QStringLiteral("CI");
        QTest::newRow("english") << QStringLiteral("Ivory Coast") << QStringLiteral("CI");
        QTest::newRow("slug") << QStringLiteral("pays-cote-d-ivoire") << QStringLiteral("CI");
        // The upper-case spaced form finds the slug because the slug's hyphens fold to spaces too.
        QTest::newRow("slug shouted")
            << QStringLiteral("PAYS COTE D IVOIRE") << QStringLiteral("CI");
        QTest::newRow("french with hyphen") << QStringLiteral(" guinee bissau ")
                                            << QStringLiteral("GW");
        QTest::newRow("equatorial") << QStringLiteral("Guinée équatoriale") << QStringLiteral("GQ");
        QTest::newRow("dr congo slug") << QStringLiteral("pays-rd-congo") << QStringLiteral("CD");
        QTest::newRow("english accents") << QStringLiteral("São Tomé and Príncipe")
                                         << QStringLiteral("ST");
        // An absent, empty or blank value finds nothing, as does a country outside the catalogue.
        QTest::newRow("absent") << QString() << QString();
        QTest::newRow("empty") << QStringLiteral("") << QString();
        QTest::newRow("blank") << QStringLiteral("   ") << QString();
        QTest::newRow("outside africa") << QStringLiteral("France") << QString();
        // Capitals are stored on each country but are not lookup keys.
        QTest::newRow("capital is not a key") << QStringLiteral("Dakar") << QString();
    }
    void lookUp()
    {
        QFETCH(QString, value);
        QFETCH(QString, code);
        const std::optional<Country> c = findCountry(value);
        // An empty expected code means there must be no match. The message prints the code that
        // was found, so a false hit names the country.
        if (code.isEmpty()) {
            QVERIFY2(!c, qPrintable(c ? c->code : QString()));
        } else {
            QVERIFY(c);
            QCOMPARE(c->code, code);
        }
    }

    void localizedNames()
    {
        const Country eg = *findCountry(QStringLiteral("EG"));
        // countryName accepts any form the lookup recognises and returns the name in the current
        // language.
        QCOMPARE(countryName(QStringLiteral("Sénégal")), QStringLiteral("Sénégal"));
        QCOMPARE(eg.name(), QStringLiteral("Égypte"));
        QCOMPARE(eg.capital(), QStringLiteral("Le Caire"));
        setLang(QStringLiteral("en"));
        QCOMPARE(countryName(QStringLiteral("Sénégal")), QStringLiteral("Senegal"));
        QCOMPARE(countryName(QStringLiteral("pays-egypte")), QStringLiteral("Egypt"));
        QCOMPARE(eg.name(), QStringLiteral("Egypt"));
        QCOMPARE(eg.capital(), QStringLiteral("Cairo"));
        // Free text is shown as typed; an absent value stays absent.
        QCOMPARE(countryName(QStringLiteral("Atlantis")), QStringLiteral("Atlantis"));
        QVERIFY(countryName(QString()).isNull());
    }

    void canonical_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        // The stored form is the French catalogue name whatever the input's language or form.
        // Unknown text is only trimmed.
        QTest::newRow("known, blanks") << QStringLiteral(" ghana ") << QStringLiteral("Ghana");
        QTest::newRow("english to french")
            << QStringLiteral("ivory coast") << QStringLiteral("Côte d’Ivoire");
        QTest::newRow("code") << QStringLiteral("dz") << QStringLiteral("Algérie");
        QTest::newRow("unknown trimmed")
            << QStringLiteral("  Atlantis  ") << QStringLiteral("Atlantis");
    }
    void canonical()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        setLang(QStringLiteral("en")); // the stored form never depends on the language
        QCOMPARE(canonicalCountry(value), stored);
    }

    // sortedCountries orders by folded name in the current language. In French this keeps the
    // catalogue order except for one pair.
    void sortedInFrench()
    {
        const QList<Country> sorted = sortedCountries();
        QCOMPARE(sorted.size(), 54);
        QCOMPARE(sorted.at(0).nameFr, QStringLiteral("Afrique du Sud"));
        QCOMPARE(sorted.at(1).nameFr, QStringLiteral("Algérie"));
        QCOMPARE(sorted.at(2).nameFr, QStringLiteral("Angola"));
        // Only change from the catalogue's order: "guinee bissau" < "guinee equatoriale".
        QList<Country> expected = kCountryList();
        // QList::move takes GW out and reinserts it at GQ's index, pushing GQ one place on. So GW
        // ends up just before GQ, which the next comparison confirms.
        expected.move(position(expected, QStringLiteral("GW")),
                      position(expected, QStringLiteral("GQ")));
        QCOMPARE(sorted, expected);
        QCOMPARE(position(sorted, QStringLiteral("GW")) + 1,
                 position(sorted, QStringLiteral("GQ")));
    }

    void sortedInEnglish()
    {
        setLang(QStringLiteral("en"));
        const QList<Country> sorted = sortedCountries();
        QCOMPARE(sorted.size(), 54);
        QCOMPARE(sorted.at(0).nameEn, QStringLiteral("Algeria"));
        QCOMPARE(sorted.at(1).nameEn, QStringLiteral("Angola"));
        QCOMPARE(sorted.at(2).nameEn, QStringLiteral("Benin"));
        // Strict < also proves that no two English names fold to the same text.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            QVERIFY(normText(sorted.at(i - 1).nameEn) < normText(sorted.at(i).nameEn));
        auto before = [&](const char *a, const char *b) {
            return position(sorted, QLatin1String(a)) < position(sorted, QLatin1String(b));
        };
        // These pairs pin orderings decided by the English name's first word: Chad before Comoros,
        // DR Congo after Djibouti, and Republic of the Congo after Nigeria.
        QVERIFY(before("TD", "KM"));  // Chad, Comoros
        QVERIFY(before("DJ", "CD"));  // Djibouti, DR Congo
        QVERIFY(before("NG", "CG"));  // Nigeria, Republic of the Congo
        QVERIFY(before("SO", "ZA"));  // Somalia, South Africa
        QCOMPARE(sorted.last().nameEn, QStringLiteral("Zimbabwe"));
    }
};

// Runs the test slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestCountries)
#include "tst_countries.moc"
