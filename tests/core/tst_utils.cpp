// The shared text, validation and formatting helpers: JSON access, Markdown previews, tags,
// field checks, dates and counts in both languages, dated listings, error sentences and the
// news link rule. Runs with TZ=Europe/Paris so local-midnight and zone handling are real.

#include "core/l10n.h"
#include "core/utils.h"
#include "core/utils_errors.h"
#include "core/utils_format.h"
#include "core/utils_news.h"
#include "data/api_client.h"
#include "data/media_errors.h"
#include "data/prefs.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <stdexcept>

// Registers std::exception_ptr and std::optional<QString> as meta-types so QTest data columns and
// QFETCH can carry them, as errText_data does.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Switches the shared L10n instance and waits for the asynchronous setLocale to finish, so the
// next t() call already reads the chosen catalogue.
void setLang(const QString &code)
{
    zvtest::wait(L10n::i().setLocale(code));
}

// Wraps the text in brackets and takes element 0, because QJsonDocument::fromJson only accepts an
// array or object at top level. This lets bare scalars such as 42 or null be built; unparsable
// text yields an empty array, whose at(0) is Undefined.
QJsonValue json(const char *text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return doc.array().at(0);
}

// Builds a listing with ISO start_date and end_date offset from today, leaving out any key whose
// offset is absent. For example, today 2025-06-15 with endIn 14 gives end_date "2025-06-29".
QJsonObject listing(const QDate &today, std::optional<int> startIn, std::optional<int> endIn)
{
    QJsonObject o;
    if (startIn)
        o.insert(QStringLiteral("start_date"), today.addDays(*startIn).toString(Qt::ISODate));
    if (endIn)
        o.insert(QStringLiteral("end_date"), today.addDays(*endIn).toString(Qt::ISODate));
    return o;
}

} // namespace

class TestUtils : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Opens the prefs file once for all tests; the temporary directory must be valid first, or the
    // path would point nowhere.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(Prefs::open(m_dir.filePath(QStringLiteral("prefs.sqlite"))));
    }
    // Every test starts in French, so rows that need English switch explicitly and the following
    // test gets French back.
    void init() { setLang(QStringLiteral("fr")); }

    // --- JSON access ---------------------------------------------------------------------

    void textOfJson_data()
    {
        // s() turns any JSON scalar into text, with absent and null both giving an empty string.
        // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold exactly, so this
        // row fails if the number passes through a double.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("null") << json("null") << QString();
        QTest::newRow("text") << json("\"Dakar\"") << QStringLiteral("Dakar");
        QTest::newRow("integer") << json("42") << QStringLiteral("42");
        QTest::newRow("big integer") << json("9007199254740993")
                                     << QStringLiteral("9007199254740993");
        QTest::newRow("fraction") << json("4.5") << QStringLiteral("4.5");
        QTest::newRow("true") << json("true") << QStringLiteral("true");
        QTest::newRow("false") << json("false") << QStringLiteral("false");
    }
    void textOfJson()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(s(value), text);
    }

    // tagsOf stringifies each array element, with null becoming an empty string, and gives an
    // empty list for anything that is not an array. cvOf keeps only object elements: 2 of the 4
    // here. authorOf returns a value only when author is an object.
    void listsOfJson()
    {
        QCOMPARE(tagsOf(json("[\"qt\", 3, true, null]")),
                 (QStringList{"qt", "3", "true", ""}));
        QVERIFY(tagsOf(QJsonValue()).isEmpty());
        QVERIFY(tagsOf(json("{\"a\": 1}")).isEmpty());

        const QList<QJsonObject> cv = cvOf(json(R"([{"title": "a"}, 7, "x", {"title": "b"}])"));
        QCOMPARE(cv.size(), 2);
        QCOMPARE(cv.at(0).value("title").toString(), QStringLiteral("a"));
        QCOMPARE(cv.at(1).value("title").toString(), QStringLiteral("b"));
        QVERIFY(cvOf(QJsonValue()).isEmpty());
        QCOMPARE(rowsOf(json(R"([{"id": 1}, {"id": 2}])")).size(), 2);

        QCOMPARE(authorOf(json(R"({"author": {"username": "awa"}})").toObject())
                     ->value("username").toString(),
                 QStringLiteral("awa"));
        QVERIFY(!authorOf(json(R"({"author": null})").toObject()));
        QVERIFY(!authorOf(json(R"({"author": "awa"})").toObject()));
        QVERIFY(!authorOf(QJsonObject()));
    }

    // --- Markdown preview ----------------------------------------------------------------

    void plainPreview_data()
    {
        // Code blocks and images vanish entirely, links keep their label, and inline code keeps
        // its contents. Heading, quote and emphasis marks are stripped, and blank runs are
        // collapsed and trimmed. Underscores go even inside words, and text between two fences
        // survives.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("preview");
        QTest::newRow("only code block and image")
            << QStringLiteral("```dart\nvoid main() {}\n```\n\n![capture](https://x/y.png)")
            << QString();
        QTest::newRow("link label") << QStringLiteral("Voir les [docs](https://qt.io/doc) ici")
                                    << QStringLiteral("Voir les docs ici");
        QTest::newRow("inline code") << QStringLiteral("Lance `npm install` puis")
                                     << QStringLiteral("Lance npm install puis");
        QTest::newRow("marks and blanks")
            << QStringLiteral("# Titre\n\n> **gras** et _italique_\n\n  fin  ")
            << QStringLiteral("Titre gras et italique fin");
        QTest::newRow("underscores inside words go")
            << QStringLiteral("my_var_name") << QStringLiteral("myvarname");
        QTest::newRow("two fences, text between kept")
            << QStringLiteral("```a```milieu```b```") << QStringLiteral("milieu");
        QTest::newRow("empty") << QString() << QString();
    }
    void plainPreview()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, preview);
        QCOMPARE(::plainPreview(markdown), preview);
    }

    // The limit is 160 characters. 32 words of 5 characters give 160, chop(1) leaves 159, and the
    // added 'e' makes 160 again, which is returned unchanged. One more character forces a cut: the
    // result ends with U+2026, is a prefix of at most 160 characters, and the original has a space
    // right after it.
    void plainPreviewLength()
    {
        // 32 words of four letters and a space: 160 characters once the last space is trimmed.
        QString exact;
        for (int i = 0; i < 32; ++i)
            exact += QStringLiteral("%1bcd ").arg(QChar('a' + i % 26));
        exact.chop(1);
        exact += QLatin1Char('e');
        QCOMPARE(exact.size(), 160);
        QCOMPARE(::plainPreview(exact), exact);

        const QString longer = exact + QLatin1Char('f');
        const QString cut = ::plainPreview(longer);
        QVERIFY(cut.endsWith(QChar(0x2026)));
        const QString kept = cut.chopped(1);
        QVERIFY(kept.size() <= 160);
        QVERIFY(longer.startsWith(kept));
        QVERIFY2(longer.at(kept.size()).isSpace(), "cut inside a word");

        // One endless word: nothing to cut back to, and never half of a surrogate pair.
        const QString word = QString(159, QLatin1Char('a')) + QStringLiteral("\U0001F600 tail");
        // The emoji occupies UTF-16 units 159 and 160. Keeping 160 units would split the pair, so
        // the expected result is the 159 'a's and the ellipsis only.
        QCOMPARE(::plainPreview(word), QString(159, QLatin1Char('a')) + QChar(0x2026));
    }

    // --- Tags and field checks -----------------------------------------------------------

    void normTag_data()
    {
        // Tags are lowercased and trimmed, blank runs become one hyphen, and dot, plus and hash
        // are kept. Letters within Latin-1 keep their accents while letters outside it are
        // dropped, so "Łódź" gives "ód". A tag of only punctuation becomes empty.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("tag");
        QTest::newRow("blanks") << QStringLiteral("  Node JS  ") << QStringLiteral("node-js");
        QTest::newRow("dot") << QStringLiteral("Vue.js") << QStringLiteral("vue.js");
        QTest::newRow("latin-1 accent") << QStringLiteral("Données") << QStringLiteral("données");
        QTest::newRow("punctuation dropped") << QStringLiteral("Web3!") << QStringLiteral("web3");
        QTest::newRow("plus and hash") << QStringLiteral("C++ C#") << QStringLiteral("c++-c#");
        QTest::newRow("only punctuation") << QStringLiteral("?!*/") << QString();
        QTest::newRow("outside latin-1") << QStringLiteral("Łódź") << QStringLiteral("ód");
        QTest::newRow("blank runs") << QStringLiteral("a \t\n b") << QStringLiteral("a-b");
    }
    void normTag()
    {
        QFETCH(QString, typed);
        QFETCH(QString, tag);
        QCOMPARE(::normTag(typed), tag);
    }

    // An empty or blank value counts as valid, and the text is trimmed before checking. Only http
    // and https pass, and a space, angle bracket or double quote anywhere rejects the URL. A
    // scheme with nothing after it also fails.
    void isUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("blank") << QStringLiteral("   ") << true;
        QTest::newRow("https") << QStringLiteral("https://zanvelo.dev/p?q=1#x") << true;
        QTest::newRow("http, trimmed") << QStringLiteral("  http://x  ") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://x") << false;
        QTest::newRow("space inside") << QStringLiteral("https://a b.com") << false;
        QTest::newRow("angle bracket") << QStringLiteral("https://a.com/<script>") << false;
        QTest::newRow("quote") << QStringLiteral("https://a.com/\"x") << false;
        QTest::newRow("scheme only") << QStringLiteral("https://") << false;
        QTest::newRow("no scheme") << QStringLiteral("zanvelo.dev") << false;
    }
    void isUrl()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(::isUrl(text), ok);
    }

    // At least 8 characters with at least one letter and one digit. Accented letters do not count
    // as letters, so "éééééé12" fails.
    void passwordOk_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::newRow("8, letter and digit") << QStringLiteral("abcdefg1") << true;
        QTest::newRow("letters only") << QStringLiteral("abcdefgh") << false;
        QTest::newRow("digits only") << QStringLiteral("12345678") << false;
        QTest::newRow("7 characters") << QStringLiteral("abcdef1") << false;
        QTest::newRow("accented letters only") << QStringLiteral("éééééé12") << false;
    }
    void passwordOk()
    {
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QCOMPARE(::passwordOk(password), ok);
    }

    // Names of 3 to 30 characters, with dot, hyphen and underscore allowed. Any whitespace fails,
    // and the trailing-newline row rejects a name that would otherwise be valid.
    void username_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("3") << QStringLiteral("awa") << true;
        QTest::newRow("2") << QStringLiteral("aw") << false;
        QTest::newRow("30") << QString(30, QLatin1Char('x')) << true;
        QTest::newRow("31") << QString(31, QLatin1Char('x')) << false;
        QTest::newRow("punctuation") << QStringLiteral("a.b-c_d") << true;
        QTest::newRow("space") << QStringLiteral("a b c") << false;
        QTest::newRow("trailing newline") << QStringLiteral("awa\n") << false;
        QTest::newRow("accent") << QStringLiteral("kofé") << false;
    }
    void username()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QCOMPARE(usernameRe().match(name).hasMatch(), ok);
    }

    // Kinds are returned as stored in French. In English the known kinds are translated, while an
    // unknown kind such as "Bourse" comes back unchanged.
    void oppKindByLanguage()
    {
        QCOMPARE(oppKind(QStringLiteral("Stage")), QStringLiteral("Stage"));
        setLang(QStringLiteral("en"));
        QCOMPARE(oppKind(QStringLiteral("Stage")), QStringLiteral("Internship"));
        QCOMPARE(oppKind(QStringLiteral("Événement")), QStringLiteral("Event"));
        QCOMPARE(oppKind(QStringLiteral("Défi / Concours")), QStringLiteral("Challenge / Contest"));
        QCOMPARE(oppKind(QStringLiteral("Bourse")), QStringLiteral("Bourse"));
    }

    // --- Dates, months, periods, counts --------------------------------------------------

    void fmtDate_data()
    {
        // The output form follows the language. The date part is used as written, with no zone
        // conversion. The server's space-separated timestamp with microseconds is accepted, and an
        // impossible day or unreadable text gives an empty string.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en date") << "en" << "2025-03-05" << "Mar 5, 2025";
        QTest::newRow("fr date") << "fr" << "2025-03-05" << "5 mars 2025";
        QTest::newRow("fr august") << "fr" << "2025-08-01T00:10:00Z" << "1 août 2025";
        // Late in New York is already the next day in Paris: the written date is kept.
        QTest::newRow("zone not converted") << "en" << "2025-12-31T23:30:00-05:00"
                                            << "Dec 31, 2025";
        QTest::newRow("server timestamp") << "fr" << "2024-02-29 10:20:30.123456+00:00"
                                          << "29 févr. 2024";
        QTest::newRow("empty") << "fr" << "" << "";
        QTest::newRow("garbage") << "en" << "yesterday" << "";
        QTest::newRow("impossible day") << "en" << "2025-02-30" << "";
    }
    void fmtDate()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        setLang(lang);
        QCOMPARE(::fmtDate(text), shown);
    }

    // Only the exact YYYY-MM form with a two-digit month from 01 to 12 is accepted. A one-digit
    // month, a trailing newline, a full date, or month 00 or 13 gives an empty string.
    void fmtMonth_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fr") << "fr" << "2023-07" << "juil. 2023";
        QTest::newRow("en") << "en" << "2023-07" << "Jul 2023";
        QTest::newRow("fr december") << "fr" << "2023-12" << "déc. 2023";
        QTest::newRow("month 13") << "fr" << "2023-13" << "";
        QTest::newRow("month 0") << "en" << "2023-00" << "";
        QTest::newRow("one digit") << "fr" << "2023-7" << "";
        QTest::newRow("trailing newline") << "en" << "2023-07\n" << "";
        QTest::newRow("full date") << "en" << "2023-07-01" << "";
    }
    void fmtMonth()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        setLang(lang);
        QCOMPARE(::fmtMonth(text), shown);
    }

    // current counts only as JSON true, and a text "true" falls back to the since form. Start
    // without end uses the cv.since catalogue text, end alone shows just that month, and
    // unreadable months give nothing.
    void cvPeriod_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("period"); // "{now}" and "{since:…}" stand for catalogue texts
        QTest::newRow("start and end") << R"({"start": "2021-03", "end": "2023-07"})"
                                       << "mars 2021 – juil. 2023";
        QTest::newRow("current") << R"({"start": "2021-03", "end": "2023-07", "current": true})"
                                 << "mars 2021 – {now}";
        QTest::newRow("current, no start") << R"({"current": true})" << "{now}";
        QTest::newRow("start only") << R"({"start": "2021-03"})" << "{since:mars 2021}";
        QTest::newRow("end only") << R"({"end": "2023-07"})" << "juil. 2023";
        QTest::newRow("current as text is not true")
            << R"({"start": "2021-03", "current": "true"})" << "{since:mars 2021}";
        QTest::newRow("bad months") << R"({"start": "2021-3", "end": "x"})" << "";
        QTest::newRow("nothing") << "{}" << "";
    }
    void cvPeriod()
    {
        QFETCH(QString, entry);
        QFETCH(QString, period);
        // The placeholders become the live catalogue texts. For "{since:mars 2021}", mid(7) drops
        // "{since:" and chopped(1) drops "}", leaving "mars 2021" to fill {d}.
        period.replace(QStringLiteral("{now}"), t(QStringLiteral("cv.now")));
        if (period.startsWith(QStringLiteral("{since:"))) {
            period = t(QStringLiteral("cv.since"))
                         .replace(QStringLiteral("{d}"), period.mid(7).chopped(1));
        }
        QCOMPARE(::cvPeriod(QJsonDocument::fromJson(entry.toUtf8()).object()), period);
    }

    // Rounding is half away from zero (2.5 gives 3, 1234.6 gives 1,235). French groups digits with
    // U+202F, and 999.5 becomes 1 000, showing that rounding happens before grouping.
    void fmtInt_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("999") << "en" << 999.0 << "999";
        QTest::newRow("rounded up") << "en" << 1234.6 << "1,235";
        QTest::newRow("half away from zero") << "en" << 2.5 << "3";
        QTest::newRow("en thousands") << "en" << 12345.0 << "12,345";
        QTest::newRow("en millions") << "en" << 1000000.0 << "1,000,000";
        QTest::newRow("fr millions") << "fr" << 1234567.0 << "1\u202f234\u202f567";
        QTest::newRow("fr rounds into a group") << "fr" << 999.5 << "1\u202f000";
        QTest::newRow("zero") << "fr" << 0.0 << "0";
    }
    void fmtInt()
    {
        QFETCH(QString, lang);
        QFETCH(double, number);
        QFETCH(QString, shown);
        setLang(lang);
        QCOMPARE(::fmtInt(number), shown);
    }

    // --- Dated listings ------------------------------------------------------------------

    void listings_data()
    {
        // today is fixed at 2025-06-15, and a daysLeft of -1 means endsInText must return nullopt.
        // A countdown appears only from 0 to 14 days left, a past end gives ended, a later start
        // gives upcoming, and missing or unreadable dates give ongoing.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QJsonObject>("listing");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("daysLeft"); // -1: no countdown
        const QDate d(2025, 6, 15);
        QTest::newRow("ends today") << d << listing(d, {}, 0) << "ongoing" << 0;
        QTest::newRow("ended yesterday") << d << listing(d, {}, -1) << "ended" << -1;
        QTest::newRow("ends tomorrow") << d << listing(d, -3, 1) << "ongoing" << 1;
        QTest::newRow("ends in 14 days") << d << listing(d, {}, 14) << "ongoing" << 14;
        QTest::newRow("ends in 15 days") << d << listing(d, {}, 15) << "ongoing" << -1;
        QTest::newRow("starts today") << d << listing(d, 0, 5) << "ongoing" << 5;
        QTest::newRow("starts tomorrow") << d << listing(d, 1, 3) << "upcoming" << -1;
        QTest::newRow("no dates") << d << QJsonObject() << "ongoing" << -1;
        QTest::newRow("unreadable dates")
            << d
            << QJsonObject{{"start_date", "bientôt"}, {"end_date", 12}}
            << "ongoing" << -1;
        // Paris springs forward on 30 March: that day is 23 hours long and still one day.
        const QDate dst(2025, 3, 30);
        // Only 23 hours separate the two midnights, so dividing elapsed time by a 24-hour day
        // would give 0. The expected 1 requires counting calendar days.
        QTest::newRow("across the clock change") << dst << listing(dst, {}, 1) << "ongoing" << 1;
        // The end is given as 2025-06-17 with a time and offset; its written date is used, so 2
        // days remain from the 15th.
        QTest::newRow("end given with a time")
            << d << QJsonObject{{"end_date", "2025-06-17T08:00:00+02:00"}} << "ongoing" << 2;
    }
    void listings()
    {
        QFETCH(QDate, today);
        QFETCH(QJsonObject, listing);
        QFETCH(QString, status);
        QFETCH(int, daysLeft);
        QCOMPARE(listingStatus(listing, today), status);
        // Maps daysLeft to the expected text: 0 and 1 have their own keys, larger counts use the
        // plural form from tn, and -1 leaves nullopt.
        std::optional<QString> expected;
        if (daysLeft == 0)
            expected = t(QStringLiteral("op.endstoday"));
        else if (daysLeft == 1)
            expected = t(QStringLiteral("op.endsin1"));
        else if (daysLeft > 1)
            expected = L10n::i().tn(QStringLiteral("op.endsin"), daysLeft);
        QCOMPARE(endsInText(listing, today), expected);
    }

    // --- Error sentences -----------------------------------------------------------------

    void errText_data()
    {
        // Each MediaProblem has its own key. For ApiException, a known code decides before the
        // status, so 503 with doublon gives err.dup, while an unknown code under 503 gives
        // err.server. A 422 validation error or a 404 without a code shows the server message
        // itself. Other exceptions give err.net when the message has network words and err.generic
        // otherwise, as do a thrown int and a null pointer.
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("key"); // "=text": that very text
        auto media = [](MediaProblem p) { return std::make_exception_ptr(MediaException(p)); };
        auto api = [](int status, const char *message, std::optional<QString> code) {
            return std::make_exception_ptr(
                ApiException(status, QString::fromUtf8(message), std::move(code)));
        };
        QTest::newRow("media type") << media(MediaProblem::type) << "av.err.type";
        QTest::newRow("media size") << media(MediaProblem::size) << "av.err.size";
        QTest::newRow("media read") << media(MediaProblem::read) << "av.err.read";
        QTest::newRow("media offline") << media(MediaProblem::offline) << "err.photo.net";
        QTest::newRow("media denied") << media(MediaProblem::denied) << "err.denied";
        QTest::newRow("media missing") << media(MediaProblem::missing) << "err.bucket";
        QTest::newRow("queue full")
            << std::make_exception_ptr(ApiException::queueFull()) << "off.full";
        QTest::newRow("timeout") << std::make_exception_ptr(ApiException::timeout()) << "err.net";
        QTest::newRow("session") << api(401, "no", QStringLiteral("non_authentifie"))
                                 << "err.session";
        QTest::newRow("forbidden") << api(403, "no", QStringLiteral("interdit"))
                                   << "err.forbidden";
        QTest::newRow("code before status")
            << api(503, "no", QStringLiteral("doublon")) << "err.dup";
        QTest::newRow("rate") << api(429, "no", QStringLiteral("trop_de_requetes")) << "err.rate";
        QTest::newRow("too big") << api(413, "no", QStringLiteral("trop_gros")) << "err.toobig";
        QTest::newRow("internal code") << api(400, "no", QStringLiteral("interne"))
                                       << "err.server";
        QTest::newRow("503 unknown code") << api(503, "Service Unavailable",
                                                 QStringLiteral("inconnu"))
                                          << "err.server";
        QTest::newRow("422 validation") << api(422, "Titre trop court",
                                               QStringLiteral("validation"))
                                        << "=Titre trop court";
        QTest::newRow("404 no code") << api(404, "Introuvable", std::nullopt) << "=Introuvable";
        QTest::newRow("other error, network words")
            << std::make_exception_ptr(std::runtime_error("SocketException: refused"))
            << "err.net";
        QTest::newRow("other error") << std::make_exception_ptr(std::runtime_error("boom"))
                                     << "err.generic";
        QTest::newRow("not a std::exception") << std::make_exception_ptr(42) << "err.generic";
        QTest::newRow("nothing") << std::exception_ptr() << "err.generic";
    }
    void errText()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, key);
        // A key starting with '=' is the literal expected text; any other key is looked up in the
        // catalogue.
        const QString expected = key.startsWith('=') ? key.mid(1) : t(key);
        QCOMPARE(::errText(error), expected);
        // The reference overload agrees with the pointer one.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            QCOMPARE(::errText(e), expected);
        } catch (...) {
        }
    }

    // Messages map to catalogue keys by wording. "TIMEOUT" in capitals still gives err.net, so the
    // match ignores case. A message starting with the credentials wording gives err.creds even
    // with more text after it.
    void friendlyError_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("key");
        QTest::newRow("creds") << "Invalid login credentials" << "err.creds";
        QTest::newRow("exists") << "User already registered" << "err.exists";
        QTest::newRow("duplicate") << "duplicate key value" << "err.exists";
        QTest::newRow("rate") << "Email rate limit exceeded" << "err.rate";
        QTest::newRow("rate code") << "over_email_send_rate_limit" << "err.rate";
        QTest::newRow("net") << "ClientException: Failed host lookup: 'x'" << "err.net";
        QTest::newRow("timeout") << "Request TIMEOUT" << "err.net";
        QTest::newRow("weak") << "Password should be at least 6 characters" << "err.pass";
        QTest::newRow("first group wins") << "Invalid login: too many attempts" << "err.creds";
        QTest::newRow("unknown") << "Quelque chose" << "err.generic";
        QTest::newRow("empty") << "" << "err.generic";
    }
    void friendlyError()
    {
        QFETCH(QString, message);
        QFETCH(QString, key);
        QCOMPARE(::friendlyError(message), t(key));
    }

    void savedMessage()
    {
        QCOMPARE(savedMsg(true), t(QStringLiteral("ui.saved")));
        // The offline message is the offline badge and the pending-sync text joined by " · ". The
        // literal French and English strings below also pin the catalogue wording, including the
        // English plural countdown for 5 days.
        QCOMPARE(savedMsg(false), t(QStringLiteral("off.badge")) + QStringLiteral(" · ")
                                      + t(QStringLiteral("sync.pending")));
        QCOMPARE(savedMsg(false), QStringLiteral("Mode hors ligne · en attente d’envoi"));
        setLang(QStringLiteral("en"));
        QCOMPARE(savedMsg(true), QStringLiteral("Saved"));
        QCOMPARE(savedMsg(false), QStringLiteral("Offline mode · waiting to sync"));
        QCOMPARE(endsInText(QJsonObject{{"end_date", "2025-06-20"}}, QDate(2025, 6, 15)),
                 QStringLiteral("Ends in 5 days"));
    }

    // --- News rules ----------------------------------------------------------------------

    void newsLink_data()
    {
        // Only https is accepted, and the host must be a listed domain or a sub-domain of one,
        // compared without case. Look-alike hosts, user info, ports, a query without a path, a
        // space or apostrophe in the path and a trailing newline are all rejected. The Kelvin sign
        // row checks that case folding cannot turn a non-ASCII character into an allowed host.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::newRow("allowed") << QStringLiteral("https://github.com/org/repo") << true;
        QTest::newRow("no path") << QStringLiteral("https://github.com") << true;
        QTest::newRow("host case ignored") << QStringLiteral("HTTPS://GitHub.COM/x") << true;
        QTest::newRow("sub-domain") << QStringLiteral("https://gist.github.com/x") << true;
        QTest::newRow("african outlet") << QStringLiteral("https://techpoint.africa/2024/x")
                                        << true;
        QTest::newRow("short video link") << QStringLiteral("https://youtu.be/dQw4w9WgXcQ") << true;
        QTest::newRow("http") << QStringLiteral("http://github.com/x") << false;
        QTest::newRow("look-alike suffix")
            << QStringLiteral("https://github.com.evil.io/x") << false;
        QTest::newRow("look-alike prefix") << QStringLiteral("https://evilgithub.com/x") << false;
        QTest::newRow("unknown host") << QStringLiteral("https://example.com/") << false;
        QTest::newRow("space in path") << QStringLiteral("https://github.com/a b") << false;
        QTest::newRow("apostrophe in path") << QStringLiteral("https://github.com/a'b") << false;
        QTest::newRow("query without path") << QStringLiteral("https://github.com?x=1") << false;
        QTest::newRow("user info") << QStringLiteral("https://me@github.com/") << false;
        QTest::newRow("port") << QStringLiteral("https://github.com:8443/") << false;
        QTest::newRow("trailing newline") << QStringLiteral("https://github.com/x\n") << false;
        QTest::newRow("kelvin sign for k")
            << QStringLiteral("https://\u212Aaggle.com/d") << false;
        const QString base = QStringLiteral("https://github.com/");
        // base is 19 characters, so 481 'a's make exactly 500, the longest accepted length; the
        // next row adds one more and must fail.
        QTest::newRow("500 characters") << base + QString(500 - base.size(), 'a') << true;
        QTest::newRow("501 characters") << base + QString(501 - base.size(), 'a') << false;
    }
    void newsLink()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QCOMPARE(newsLinkOk(url), ok);
    }

    void newsDomainsAreUsable()
    {
        QSet<QString> seen;
        for (const std::string_view d : kNewsLinkDomains) {
            const QString domain = QString::fromLatin1(d.data(), qsizetype(d.size()));
            QVERIFY2(!domain.isEmpty() && domain == domain.toLower(), qPrintable(domain));
            QVERIFY2(!seen.contains(domain), qPrintable(domain));
            seen.insert(domain);
            QVERIFY2(newsLinkOk(QStringLiteral("https://") + domain + QStringLiteral("/a")),
                     qPrintable(domain));
        }
        QCOMPARE(seen.size(), 52);
    }

    void verified_data()
    {
        // Verification holds only when until is after now, 2025-06-15 12:00 UTC. 14:00+03:00 is
        // 11:00Z and so is earlier. A date-time without a zone is read as local time, which under
        // TZ=Europe/Paris in June is 13:00Z and so later. Absent or unreadable values are not
        // verified.
        QTest::addColumn<QString>("until");
        QTest::addColumn<bool>("verified");
        QTest::newRow("later") << "2025-06-16T00:00:00Z" << true;
        QTest::newRow("earlier") << "2025-06-15T11:59:59Z" << false;
        QTest::newRow("offset respected") << "2025-06-15T14:00:00+03:00" << false;
        QTest::newRow("local date-time") << "2025-06-15T15:00:00" << true; // 13:00Z in Paris
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("garbage") << "forever" << false;
    }
    void verified()
    {
        QFETCH(QString, until);
        QFETCH(bool, verified);
        const QDateTime now(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC);
        QCOMPARE(isVerified(until, now), verified);
    }
};

// Same GUI-less test main as the other suites; no widgets are created.
QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
