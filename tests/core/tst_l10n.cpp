/*
 * Tests the L10n singleton: which keys its catalogues hold, how it falls back between languages,
 * the relative times it formats, how it parses timestamps and which preferences it stores. Before
 * each test, init deletes and reopens the preferences file in a temporary directory and loads L10n
 * from it. cleanup reloads the built-in catalogues, clears the injected clock and closes Prefs, so
 * a test that replaces catalogues or sets a clock leaves nothing behind. Calls that change or load
 * settings return something zvtest::wait blocks on before the test asserts. Listener tests
 * register a callback with a QObject context and count or record its calls.
 */
#include "core/l10n.h"
#include "data/prefs.h"
#include "support/wait.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {
// One group of the key list: the table ("main" or "extra"), the first dotted word that all its
// keys share, how many keys the string holds, and the keys separated by spaces. The count catches
// a key dropped or added by mistake when the string is edited.
struct KeyGroup
{
    const char *table;
    const char *first;
    int count;
    const char *keys;
};

// The keys each table must hold, grouped by first word.
const KeyGroup kGroups[] = {
    {"main", "nav", 11,
     "nav.home nav.q nav.ask nav.p nav.s nav.o nav.m nav.profile nav.ask.short "
     "nav.more nav.news"},
    {"main", "h", 10,
     "h.ask h.profile h.logout h.login h.join h.lite h.eco h.pub h.search "
     "h.searchlbl"},
    {"main", "foot", 11,
     "foot.tag foot.rights foot.c1 foot.c2 foot.c3 foot.pwa foot.eco foot.lang "
     "foot.theme foot.made foot.legal"},
    {"main", "home", 9,
     "home.cta2 home.last.h home.empty.h home.empty.p home.hook home.title "
     "home.spaces home.spaces.all home.opps.all"},
    {"main", "dir", 6, "dir.search dir.all dir.one dir.many dir.none dir.filters"},
    {"main", "sp", 17,
     "sp.h sp.p sp.countries sp.techs sp.top sp.listings sp.note sp.q.empty.h "
     "sp.q.empty.p sp.members sp.weekly sp.ask sp.none sp.member1 sp.weekly1 "
     "sp.empty.h sp.empty.p"},
    {"main", "op", 13,
     "op.h op.p op.open op.status.upcoming op.status.ongoing op.status.ended "
     "op.endsin op.endsin1 op.endstoday op.when op.when.label op.empty.h "
     "op.empty.p"},
    {"main", "me", 4, "me.h me.p me.empty.h me.empty.p"},
    {"main", "pub", 33,
     "pub.h pub.p pub.section pub.opp pub.mentor pub.kind pub.title pub.meta "
     "pub.body pub.send pub.ok pub.login pub.err pub.err.kind pub.link pub.pick "
     "pub.kind.l pub.kinds pub.preview pub.again pub.see pub.ok.h pub.title.ph "
     "pub.meta.ph pub.untitled pub.country.l pub.country.hint pub.start pub.end "
     "pub.dates.hint pub.dates.reco pub.err.dates pub.partial"},
    {"main", "time", 5, "time.now time.min time.h time.d time.mo"},
    {"main", "anon", 1, "anon"},
    {"main", "err", 27,
     "err.user err.taken err.pass err.url err.title3 err.title10 err.body20 "
     "err.ans5 err.load err.creds err.exists err.rate err.net err.generic "
     "err.session err.forbidden err.dup err.toobig err.server err.photo.net "
     "err.mail err.answer5 err.comment2 err.load2 err.partial err.bucket "
     "err.denied"},
    {"main", "login", 30,
     "login.user login.mail login.pass login.create login.in login.check "
     "login.consent login.already login.tab.in login.tab.up login.title.in "
     "login.title.up login.show login.hide login.busy login.forgot "
     "login.reset.sent login.reset.need login.forgot.p login.title.forgot "
     "login.reset.send login.rule.user login.rule.pass login.f.h login.f1.t "
     "login.f1.p login.f2.t login.f2.p login.f3.t login.f3.p"},
    {"main", "lnk", 6, "lnk.login lnk.profile lnk.ask lnk.proj lnk.ans lnk.login.first"},
    {"main", "ask", 26,
     "ask.h ask.title ask.ph ask.det ask.detph ask.tags ask.tb.boldph "
     "ask.tb.codeph ask.tb.linkph ask.edit ask.tags.hint ask.write ask.preview "
     "ask.prevempty ask.tb ask.tb.bold ask.tb.code ask.tb.block ask.tb.link "
     "ask.tips.h ask.tips.1 ask.tips.2 ask.tips.3 ask.tips.4 ask.tags.l "
     "ask.title.hint"},
    {"main", "busy", 1, "busy.pub"},
    {"main", "act", 1, "act.pub"},
    {"main", "q", 14,
     "q.h q.search q.go q.nf q.forum q.spaces q.new q.asked q.hint q.clear q.back "
     "q.forum.p q.openspace q.bycountry"},
    {"main", "c", 5, "c.ans1 c.ansn c.views c.votes c.solved2"},
    {"main", "pj", 21,
     "pj.h pj.none pj.open pj.add pj.desc pj.link pj.tags pj.explore pj.stack "
     "pj.country pj.all pj.rate pj.reviews pj.p pj.edit pj.cover pj.cover.hint "
     "pj.noreview pj.empty.p2 pj.cta pj.empty.p"},
    {"main", "an", 9, "an.your an.none an.ph an.send an.busy an.accepted an.accept an.up an.down"},
    {"main", "nf", 3, "nf.h nf.p nf.cta"},
    {"main", "in", 3, "in.btn in.ios in.and"},
    {"main", "p", 38,
     "p.h p.user p.name p.country p.bio p.stack p.gh p.head p.site p.lang p.years "
     "p.open p.o.mentor p.o.collab p.o.work p.save p.saving p.saved p.done p.view "
     "p.loadfail p.unsaved p.s.id p.s.path p.s.links p.s.open p.s.session "
     "p.session.p p.hint.user p.hint.head p.hint.url p.hint.country p.hint.years "
     "p.opt p.bio.public p.bio.on p.bio.off p.s.cv"},
    {"main", "u", 12,
     "u.rep u.q u.pj u.exp u.none u.activity u.bio.mine u.cv.mine u.cv u.gh u.web "
     "u.links"},
    {"main", "lite", 1, "lite.banner"},
    {"main", "off", 1, "off.badge"},
    {"main", "notif", 13,
     "notif.h notif.login notif.empty.h notif.empty.p notif.list notif.markall "
     "notif.unread notif.allread notif.see notif.enable notif.on notif.blocked "
     "notif.live"},
    {"main", "theme", 5, "theme.label theme.light theme.dark theme.system theme.sep"},
    {"main", "a", 5, "a.skip a.main a.mobile a.home a.footer"},
    {"main", "legal", 5, "legal.privacy legal.terms legal.notice legal.toc legal.updated"},
    {"main", "stat", 4, "stat.members stat.countries stat.solved stat.projects"},
    {"main", "side", 4, "side.tags side.top side.opps side.top.none"},
    {"main", "ui", 11,
     "ui.loading ui.retry ui.saved ui.cancel ui.back ui.more ui.close ui.delete "
     "ui.deleted ui.edit ui.save"},
    {"main", "empty", 2, "empty.pj.h empty.q.h"},
    {"main", "tab", 5, "tab.new tab.unanswered tab.top tab.label tab.solved"},
    {"main", "strip", 3, "strip.t strip.a strip.b"},
    {"main", "meta", 2, "meta.title meta.desc"},
    {"main", "reset", 7,
     "reset.h reset.p reset.new reset.save reset.done reset.invalid reset.wait"},
    {"main", "img", 4, "img.alt img.add img.load img.fail"},
    {"main", "edited", 1, "edited"},
    {"main", "ans", 8,
     "ans.none ans.yours ans.ph ans.post ans.login ans.accept ans.unaccept "
     "ans.accepted"},
    {"main", "vote", 2, "vote.up vote.down"},
    {"main", "ed", 1, "ed.answer"},
    {"main", "cm", 3, "cm.add cm.ph cm.send"},
    {"main", "del", 8,
     "del.q.h del.q.p del.answer.h del.answer.p del.listing.h del.listing.p "
     "del.pj.h del.pj.p"},
    {"main", "rp", 11,
     "rp.action rp.h rp.p rp.spam rp.abuse rp.offtopic rp.scam rp.other rp.detail "
     "rp.send rp.thanks"},
    {"main", "blk", 8, "blk.action blk.h blk.p blk.yes blk.done blk.list blk.none blk.undo"},
    {"main", "nt", 4, "nt.comment nt.answer nt.accepted nt.vote"},
    {"main", "pref", 1, "pref.h"},
    {"main", "eco", 1, "eco.p"},
    {"main", "acc", 10,
     "acc.h acc.export acc.export.p acc.export.done acc.delete acc.delete.h "
     "acc.delete.p acc.delete.h2 acc.delete.p2 acc.delete.yes"},
    {"main", "cv", 42,
     "cv.prevyear cv.nextyear cv.hint cv.public cv.public.on cv.public.off cv.add "
     "cv.edit cv.remove cv.up cv.down cv.of cv.type cv.t.experience cv.t.education "
     "cv.t.project cv.t.certification cv.h.experience cv.h.education cv.h.project "
     "cv.h.certification cv.title cv.org cv.start cv.end cv.current cv.desc cv.url "
     "cv.submit.add cv.submit.edit cv.cancel cv.empty cv.max cv.err.title "
     "cv.err.start cv.err.end cv.err.order cv.err.url cv.unsaved cv.now cv.since "
     "cv.link"},
    {"main", "tag", 5, "tag.remove tag.max tag.add tag.help tag.sugg"},
    {"main", "dl", 8, "dl.h dl.p dl.cta dl.get dl.soon dl.pwa dl.pwa.p dl.note"},
    {"main", "av", 17,
     "av.remove.q av.remove.yes av.h av.hint av.choose av.change av.drop av.use "
     "av.cancel av.remove av.preview av.err.type av.err.size av.err.read av.saved "
     "av.removed av.busy"},
    {"main", "month", 1, "month.fmt"},
    {"main", "ctry", 6, "ctry.all ctry.all.long ctry.search ctry.none ctry.clear ctry.choose"},
    {"main", "pulse", 1, "pulse.all"},
    {"main", "news", 35,
     "news.h news.p news.ph news.link.ph news.link.add news.publish news.locked.h "
     "news.locked.p news.discuss news.empty.h news.empty.p news.new news.more "
     "news.verified news.edited news.link.bad news.link.loading news.link.none "
     "news.link.remove news.photo.remove news.chat.h news.chat.ph news.chat.send "
     "news.chat.empty news.chat.replyto news.chat.gone news.chat.reply "
     "news.chat.login news.chat.you news.del.confirm news.share news.copied "
     "news.rate news.edit.save news.deleted"},
    {"extra", "update", 7,
     "update.title update.message update.later update.download update.card "
     "update.card.p update.now"},
    {"extra", "push", 3, "push.enable push.on push.denied"},
    {"extra", "app", 1, "app.cfg"},
    {"extra", "sync", 2, "sync.pending sync.rejected"},
    {"extra", "dl", 3, "dl.this dl.k.windows dl.k.macos"},
    {"extra", "off", 1, "off.full"},
};

// Collects the distinct placeholders made of braces around lower-case letters; "il y a {n} mois"
// gives {"{n}"}. A set ignores order and repeats, so a translation may place a placeholder
// elsewhere in the sentence.
QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(R"(\{[a-z]+\})"));
    QSet<QString> found;
    for (const auto &m : re.globalMatch(text))
        found.insert(m.captured());
    return found;
}

// Any name other than "main" selects the extra table.
const QHash<QString, QString> &table(const Catalogue &c, const QString &name)
{
    return name == QLatin1String("main") ? c.main : c.extra;
}

// Gives the ISO text of the instant `seconds` before now. A negative value gives a future instant,
// which the "future" row uses.
QString isoAgo(const QDateTime &now, qint64 seconds)
{
    return now.addSecs(-seconds).toString(Qt::ISODate);
}
} // namespace

class TstL10n : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void catalogueHoldsExactlyTheListedKeys();
    void catalogueLanguagesMatch();
    void quotedTexts_data();
    void quotedTexts();
    void frenchTypography();

    void fallbackChain();
    void unknownLanguageShowsFrench();

    void ago_data();
    void ago();
    void agoUsesInjectedClock();
    void parseIso_data();
    void parseIso();

    void load_data();
    void load();
    void setLocaleNotifiesOnceBeforeTheWrite();
    void sameLanguageDoesNotNotify();
    void themeAndEcoPersist();
    void listenerDiesWithContext();

private:
    QTemporaryDir m_dir;
    void openPrefs(const QHash<QString, QVariant> &stored = {});
};

// Closes Prefs and deletes the file first so nothing from an earlier test survives. It then writes
// the given values, booleans with setBool and everything else as strings, and loads L10n from
// them.
void TstL10n::openPrefs(const QHash<QString, QVariant> &stored)
{
    Prefs::close();
    QFile::remove(m_dir.filePath(QStringLiteral("prefs.sqlite")));
    QVERIFY(Prefs::open(m_dir.filePath(QStringLiteral("prefs.sqlite"))));
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.value().typeId() == QMetaType::Bool)
            Prefs::setBool(it.key(), it.value().toBool());
        else
            Prefs::setString(it.key(), it.value().toString());
    }
    zvtest::wait(L10n::i().load());
}

void TstL10n::init()
{
    QVERIFY(m_dir.isValid());
    openPrefs();
}

void TstL10n::cleanup()
{
    // Undoes what single tests change in the singleton: restores the catalogues replaced in
    // fallbackChain and clears the clock set in agoUsesInjectedClock. Closing Prefs last lets the
    // next init delete the file.
    L10n::reloadCatalogues();
    L10n::i().setClock({});
    Prefs::close();
}

void TstL10n::catalogueHoldsExactlyTheListedKeys()
{
    const Catalogue &fr = L10n::i().catalogue(QStringLiteral("fr"));
    QHash<QString, QSet<QString>> expected; // table -> keys
    for (const KeyGroup &g : kGroups) {
        // Skipping empty parts means a doubled space in a literal cannot create an empty key.
        const QStringList keys = QString::fromLatin1(g.keys).split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(keys.size(), g.count);
        for (const QString &k : keys) {
            // Every key must start with its group's first word; for example, section 0 of
            // "nav.ask.short" is "nav".
            QCOMPARE(k.section(u'.', 0, 0), QString::fromLatin1(g.first));
            expected[QString::fromLatin1(g.table)].insert(k);
        }
    }
    // Duplicates collapse in the set, so these totals count distinct keys per table.
    QCOMPARE(expected.value(QStringLiteral("main")).size(), 561);
    QCOMPARE(expected.value(QStringLiteral("extra")).size(), 17);

    for (const QString &name : {QStringLiteral("main"), QStringLiteral("extra")}) {
        const QList<QString> held = table(fr, name).keys();
        const QSet<QString> heldSet(held.begin(), held.end());
        const QSet<QString> want = expected.value(name);
        // Compares in both directions. missing lists listed keys the catalogue lacks, unexpected
        // lists catalogue keys not in the list, and each failure message names the keys.
        QSet<QString> missing = want - heldSet, unexpected = heldSet - want;
        QVERIFY2(missing.isEmpty(), qPrintable(name + u" lacks "_qs + missing.values().join(u' ')));
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(name + u" has extra "_qs + unexpected.values().join(u' ')));
    }
    const QList<QString> mainKeys = fr.main.keys();
    const QSet<QString> mainSet(mainKeys.begin(), mainKeys.end());
    // No key may sit in both tables. In the fallback order checked by fallbackChain, the main
    // entry would always hide the extra one.
    for (auto it = fr.extra.begin(); it != fr.extra.end(); ++it)
        QVERIFY2(!mainSet.contains(it.key()), qPrintable(it.key()));
}

void TstL10n::catalogueLanguagesMatch()
{
    const Catalogue &fr = L10n::i().catalogue(QStringLiteral("fr"));
    const Catalogue &en = L10n::i().catalogue(QStringLiteral("en"));
    for (const QString &name : {QStringLiteral("main"), QStringLiteral("extra")}) {
        const auto &f = table(fr, name);
        const auto &e = table(en, name);
        // Equal sizes plus every French key present in English means the two key sets are
        // identical.
        QCOMPARE(f.size(), e.size());
        for (auto it = f.begin(); it != f.end(); ++it) {
            const QString key = it.key();
            QVERIFY2(e.contains(key), qPrintable(u"en lacks "_qs + key));
            QVERIFY2(!it.value().trimmed().isEmpty(), qPrintable(u"fr empty "_qs + key));
            QVERIFY2(!e.value(key).trimmed().isEmpty(), qPrintable(u"en empty "_qs + key));
            // Both languages must use the same placeholder names so one set of substitutions fills
            // either text; for example, news.locked.p uses {min} and {rep} in both.
            QVERIFY2(placeholders(it.value()) == placeholders(e.value(key)),
                     qPrintable(u"placeholders differ in "_qs + key));
        }
    }
}

void TstL10n::quotedTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fr");
    QTest::addColumn<QString>("en");
    // The no-break space that French places before : ! ? and inside « ». The rows build it in
    // explicitly so the test shows exactly where it goes.
    const QChar nb(0x00A0);
    QTest::newRow("time.now") << "time.now" << u"à l’instant"_qs << "just now";
    QTest::newRow("time.mo") << "time.mo"
                             << "il y a {n} mois"
                             << "{n} mo ago";
    QTest::newRow("theme.sep") << "theme.sep" << QString(nb + u": "_qs) << ": ";
    QTest::newRow("login.forgot") << "login.forgot"
                                  << QString(u"Mot de passe oublié"_qs + nb + u'?')
                                  << "Forgot your password?";
    QTest::newRow("pub.ok") << "pub.ok"
                            << QString(u"Publié"_qs + nb + u"! Merci pour la communauté."_qs)
                            << "Posted! Thank you for the community.";
    QTest::newRow("cv.err.end") << "cv.err.end"
                                << QString(u"Indique le mois de fin, ou coche «"_qs + nb +
                                           u"En cours"_qs + nb + u"»."_qs)
                                << u"Enter the end month, or tick “Ongoing”."_qs;
    QTest::newRow("news.locked.p")
        << "news.locked.p"
        << u"Pour éviter le spam, publier est réservé aux membres qui ont au moins {min} "_qs
           u"points de réputation (tu en as {rep}) ou aux comptes vérifiés. Réponds à des "_qs
           u"questions pour en gagner."_qs
        << "To prevent spam, posting is limited to members with at least {min} reputation "
           "points (you have {rep}) or verified accounts. Answer questions to earn some.";
    QTest::newRow("login.consent")
        << "login.consent" << u"En créant un compte, tu acceptes les {terms} et la {privacy}."_qs
        << "By creating an account, you accept the {terms} and the {privacy}.";
    // The leading space is part of the stored text and must survive loading.
    QTest::newRow("notif.login") << "notif.login"
                                 << " pour voir tes notifications."
                                 << " to see your notifications.";
    QTest::newRow("update.card.p")
        << "update.card.p"
        << QString(u"La version {v} est prête. Elle s’installe par-dessus l’actuelle"_qs + nb +
                   u": tu ne désinstalles rien et tes données sont conservées."_qs)
        << "Version {v} is ready. It installs over the current one: nothing to uninstall and "
           "your data is kept.";
    QTest::newRow("ans.ph")
        << "ans.ph"
        << u"Explique la solution, ajoute du code (```) ou une capture si ça "_qs
           u"aide."_qs
        << "Explain the solution, add code (```) or a screenshot if it helps.";
    QTest::newRow("foot.made")
        << "foot.made"
        << QString(u"Conçu pour les réalités du continent"_qs + nb +
                   u": mobile-first, léger, bilingue."_qs)
        << u"Built for the continent’s realities: mobile-first, lightweight, bilingual."_qs;
}

void TstL10n::quotedTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, fr);
    QFETCH(QString, en);
    // Reads French first because init stores no language, and an empty preferences file loads as
    // "fr".
    QCOMPARE(L10n::i().t(key), fr);
    zvtest::wait(L10n::i().setLocale(QStringLiteral("en")));
    QCOMPARE(L10n::i().t(key), en);
}

void TstL10n::frenchTypography()
{
    const Catalogue &fr = L10n::i().catalogue(QStringLiteral("fr"));
    // A plain space before : ! ? or inside « » would let the line break there.
    static const QRegularExpression badSpace(QStringLiteral("( [:!?])|(« )|( »)"));
    for (const auto *t : {&fr.main, &fr.extra}) {
        for (auto it = t->begin(); it != t->end(); ++it) {
            // French texts must use the typographic apostrophe; any ASCII one fails and the
            // message names the key.
            QVERIFY2(!it.value().contains(u'\''),
                     qPrintable(u"straight apostrophe in "_qs + it.key()));
            // The pattern matches an ordinary space before a colon, exclamation or question mark,
            // or just inside « ». The no-break space is a different character, so correct texts
            // pass.
            QVERIFY2(!badSpace.match(it.value()).hasMatch(),
                     qPrintable(u"plain space in "_qs + it.key()));
        }
    }
    // The first line must be the French message exactly. section(…, 1) takes everything from the
    // second line on, which must carry the build command with its two ellipses.
    const QString cfg = L10n::i().t(QStringLiteral("app.cfg"));
    QCOMPARE(cfg.section(u'\n', 0, 0),
             QStringLiteral("SUPABASE_URL / SUPABASE_ANON_KEY manquants."));
    QVERIFY(cfg.section(u'\n', 1).contains(u"cmake -DSUPABASE_URL=… -DSUPABASE_ANON_KEY=…"_qs));
}

void TstL10n::fallbackChain()
{
    // Each key resolves at a different step of the chain: current main, then current extra, then
    // French main, then French extra, and finally the key itself.
    Catalogue fr;
    fr.main = {{"a", "fr main a"}, {"b", "fr main b"}};
    fr.extra = {{"c", "fr extra c"}, {"d", "fr extra d"}};
    Catalogue en;
    en.main = {{"a", "en main a"}};
    en.extra = {{"b2", "en extra b2"}, {"c", "en extra c"}};
    L10n::replaceCatalogue(QStringLiteral("fr"), fr);
    L10n::replaceCatalogue(QStringLiteral("en"), en);
    zvtest::wait(L10n::i().setLocale(QStringLiteral("en")));
    L10n &l = L10n::i();
    QCOMPARE(l.t("a"), "en main a");  // current main
    QCOMPARE(l.t("c"), "en extra c"); // current extra before French
    // "b" is absent from English. The English "b2" does not stand in for it, because lookups match
    // the exact key.
    QCOMPARE(l.t("b"), "fr main b");  // French main
    QCOMPARE(l.t("d"), "fr extra d"); // French extra
    QCOMPARE(l.t("zz.none"), "zz.none");
    QCOMPARE(t("b2"), "en extra b2"); // the top-level helper reads the same instance
}

void TstL10n::unknownLanguageShowsFrench()
{
    // A stored language with no catalogue is still reported as the language, but texts come from
    // French, and a missing key still shows as the key.
    openPrefs({{"lang", "de"}});
    QCOMPARE(L10n::i().lang(), "de");
    QCOMPARE(t("ui.retry"), u"Réessayer"_qs);
    QCOMPARE(t("no.such.key"), "no.such.key");
}

void TstL10n::ago_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("expected");
    // Seconds in a minute, an hour and a day. The rows sit on either side of each unit boundary.
    const qint64 m = 60, h = 3600, d = 86400;
    QTest::newRow("30 s") << "fr" << 30ll << u"à l’instant"_qs;
    QTest::newRow("1 min") << "fr" << m << "il y a 1 min";
    // Minutes are counted down, not rounded: 59 min 59 s shows as 59 min.
    QTest::newRow("59 min 59 s") << "fr" << 59 * m + 59 << "il y a 59 min";
    QTest::newRow("60 min") << "fr" << 60 * m << "il y a 1 h";
    QTest::newRow("23 h 59") << "fr" << 23 * h + 59 * m << "il y a 23 h";
    QTest::newRow("24 h") << "fr" << 24 * h << "il y a 1 j";
    QTest::newRow("29 d 23 h") << "fr" << 29 * d + 23 * h << "il y a 29 j";
    QTest::newRow("30 d") << "fr" << 30 * d << "il y a 1 mois";
    // Results match whole 30-day months: 59 days is still 1 month, 60 is 2, and 400 gives 13.
    QTest::newRow("59 d") << "fr" << 59 * d << "il y a 1 mois";
    QTest::newRow("60 d") << "fr" << 60 * d << "il y a 2 mois";
    // A timestamp in the future shows as "now".
    QTest::newRow("future") << "fr" << -5 * h << u"à l’instant"_qs;
    QTest::newRow("en 59 min") << "en" << 59 * m << "59 min ago";
    QTest::newRow("en 400 d") << "en" << 400 * d << "13 mo ago";
}

void TstL10n::ago()
{
    QFETCH(QString, lang);
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, expected);
    zvtest::wait(L10n::i().setLocale(lang));
    // Passing now explicitly makes the result independent of the real clock and the local time
    // zone.
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);
    QCOMPARE(L10n::i().ago(isoAgo(now, secondsAgo), now), expected);
}

void TstL10n::agoUsesInjectedClock()
{
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);
    // With a clock injected, the free function ::ago needs no current time; cleanup clears the
    // clock again.
    L10n::i().setClock([now] { return now; });
    QCOMPARE(::ago(QStringLiteral("2025-03-10T11:00:00+00:00")), "il y a 1 h");
    // Same instant written in another zone, with the server's microseconds.
    QCOMPARE(::ago(QStringLiteral("2025-03-10T13:57:30.123456+02:00")), "il y a 2 min");
    // Unparseable or empty input gives an empty string, not a fallback text.
    QCOMPARE(::ago(QStringLiteral("not a date")), QString());
    QCOMPARE(::ago(QString()), QString());
}

void TstL10n::parseIso_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    // Every valid row writes the same instant, or a fixed offset from it, in a different notation.
    const QDateTime base(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    QTest::newRow("Z") << "2024-05-01T10:20:30Z" << base;
    QTest::newRow("offset") << "2024-05-01T12:20:30+02:00" << base;
    // An offset without a colon: 05:20:30 plus 5 hours is 10:20:30 UTC.
    QTest::newRow("compact offset") << "2024-05-01T05:20:30-0500" << base;
    // Space separator, an hour-only offset and six fraction digits. Only milliseconds are kept, so
    // 250999 µs gives 250 ms.
    QTest::newRow("space, micro") << "2024-05-01 10:20:30.250999+00" << base.addMSecs(250);
    // A single fraction digit is a decimal fraction: .5 is 500 ms.
    QTest::newRow("one-digit fraction") << "2024-05-01T10:20:30.5Z" << base.addMSecs(500);
    // Missing seconds read as :00, which is 30 s before base.
    QTest::newRow("no seconds") << "2024-05-01T10:20Z" << base.addSecs(-30);
    QTest::newRow("garbage") << "yesterday" << QDateTime();
    QTest::newRow("bad month") << "2024-13-01T10:20:30Z" << QDateTime();
    QTest::newRow("bad hour") << "2024-05-01T25:20:30Z" << QDateTime();
    // Trailing text makes the whole string invalid rather than being ignored.
    QTest::newRow("trailing junk") << "2024-05-01T10:20:30Zjunk" << QDateTime();
}

void TstL10n::parseIso()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime got = L10n::parseIso(text);
    // Validity is compared first. Valid results are compared as milliseconds since the epoch, so
    // the zone each result carries does not matter.
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

void TstL10n::load_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("expected");
    QTest::newRow("light") << "light" << int(ThemeModeSetting::light);
    QTest::newRow("dark") << "dark" << int(ThemeModeSetting::dark);
    QTest::newRow("system") << "system" << int(ThemeModeSetting::system);
    // Theme names are matched case-sensitively, and anything unrecognised, including no value,
    // loads as light.
    QTest::newRow("Dark") << "Dark" << int(ThemeModeSetting::light);
    QTest::newRow("garbage") << "sepia" << int(ThemeModeSetting::light);
    QTest::newRow("none") << QString() << int(ThemeModeSetting::light);
}

void TstL10n::load()
{
    QFETCH(QString, theme);
    QFETCH(int, expected);
    // eco is stored as true in every row, to check that a boolean loads next to the theme.
    QHash<QString, QVariant> stored{{"eco", true}};
    if (!theme.isNull())
        stored.insert("theme", theme);
    int calls = 0;
    QObject context;
    // The listener is registered before openPrefs, so any notification from load would be counted.
    L10n::i().listen(&context, [&calls] { ++calls; });
    openPrefs(stored);
    QCOMPARE(int(L10n::i().themeMode()), expected);
    QCOMPARE(L10n::i().lang(), "fr");
    QVERIFY(L10n::i().eco());
    QCOMPARE(calls, 0); // loading tells nobody
}

void TstL10n::setLocaleNotifiesOnceBeforeTheWrite()
{
    QStringList seen;
    QObject context;
    // The listener records the language, the stored value ("-" when none) and a translated text at
    // the moment it runs. "en/-/Retry" therefore means the field and the texts had switched before
    // the write.
    L10n::i().listen(&context, [&seen] {
        seen << L10n::i().lang() + u'/' + Prefs::getString("lang").value_or("-") + u'/' +
                    t("ui.retry");
    });
    zvtest::wait(L10n::i().setLocale(QStringLiteral("en")));
    QCOMPARE(seen, QStringList{"en/-/Retry"}); // field changed, write not yet done
    QCOMPARE(Prefs::getString("lang"), "en");
    // Reopening the same file directly, not through openPrefs, which deletes it, and loading again
    // proves the language was saved.
    Prefs::close();
    QVERIFY(Prefs::open(m_dir.filePath(QStringLiteral("prefs.sqlite"))));
    zvtest::wait(L10n::i().load());
    QCOMPARE(L10n::i().lang(), "en");
}

void TstL10n::sameLanguageDoesNotNotify()
{
    int calls = 0;
    QObject context;
    L10n::i().listen(&context, [&calls] { ++calls; });
    // init already loaded French, so this change does nothing: no listener call and no stored key.
    zvtest::wait(L10n::i().setLocale(QStringLiteral("fr")));
    QCOMPARE(calls, 0);
    QVERIFY(!Prefs::contains("lang"));
}

void TstL10n::themeAndEcoPersist()
{
    int calls = 0;
    QObject context;
    L10n::i().listen(&context, [&calls] { ++calls; });
    zvtest::wait(L10n::i().setThemeMode(ThemeModeSetting::system));
    // Three calls: two from setThemeMode, which notifies even when the mode is unchanged, and one
    // from toggleEco.
    zvtest::wait(L10n::i().setThemeMode(ThemeModeSetting::system)); // no equality check
    zvtest::wait(L10n::i().toggleEco());
    QCOMPARE(calls, 3);
    QCOMPARE(Prefs::getString("theme"), "system");
    QCOMPARE(Prefs::getBool("eco"), true);
    zvtest::wait(L10n::i().toggleEco());
    QCOMPARE(Prefs::getBool("eco"), false);
    // toggleEco flips both the stored value and the value in memory.
    QVERIFY(!L10n::i().eco());
}

void TstL10n::listenerDiesWithContext()
{
    int calls = 0;
    {
        QObject context;
        L10n::i().listen(&context, [&calls] { ++calls; });
    }
    zvtest::wait(L10n::i().toggleEco());
    QCOMPARE(calls, 0);
}

// Runs the test slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TstL10n)
#include "tst_l10n.moc"
