/*
 * Builds one long page that shows the widget kit in its states side by side, together with helpers
 * to raise overlays on that page. startPictureServer opens a loopback HTTP stub that answers
 * requests containing "broken" with a 404 and never answers any others, and it stores the stub's
 * address in Env::url. build puts generated pixmaps into ImageLoader for the picture addresses
 * that should appear loaded. It then stacks the sections, each made from caption, flow and pin.
 * openOverlay raises either a confirm dialog plus a toast or a report sheet over a page.
 */
#include "gallery.h"
#include "gallery_parts.h"

#include "core/l10n.h"
#include "data/env.h"
#include "data/net.h"
#include "ui/common/toast.h"
#include "ui/kit/image_loader.h"
#include "ui/kit/kit.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>

#include <cmath>

namespace Gallery {

namespace {
// Loopback base address with the port the stub actually bound; startPictureServer also copies it
// into Env::url.
QString g_base; // picture server address

// The storage prefix for the bucket with the file name appended. build and the sections both call
// this, so their ImageLoader keys are the same strings.
QString pic(const QString &bucket, const QString &name)
{
    return Env::storagePrefix(bucket) + name;
}

// A stand-in photo: a soft diagonal gradient with a disc, so cover and contain fits show.
QPixmap samplePicture(int w, int h, QColor a, QColor b)
{
    // fillRect below covers the whole rect, so the uninitialised pixels of the new QImage never
    // show.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    // The disc radius is a third of the shorter side and its centre sits two thirds across: for
    // 900x500 that is r = 166 at (600, 250).
    const int r = qMin(w, h) / 3;
    p.drawEllipse(QPoint(w * 2 / 3, h / 2), r, r);
    return QPixmap::fromImage(img);
}

// Stacks a widget above a one-line monospace label in a margin-free column, 6 px apart.
QWidget *caption(QWidget *w, const QString &text)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    // Full-width widgets (cards, lists, expanding buttons) keep their width; others hug.
    const bool full = w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    v->addWidget(w, 0, full ? Qt::Alignment() : Qt::AlignLeft);
    auto *label = new Txt(text, mono(QColor(), 10.5), &QorColors::faint);
    label->setWrap(false);
    v->addWidget(label, 0, Qt::AlignLeft);
    return box;
}

// h and v, both 14 unless given, go to FlowLayout unchanged. brandSection passes 32 for h only,
// and cardBody and openOverlay pass smaller values.
QWidget *flow(const QList<QWidget *> &items, int h = 14, int v = 14)
{
    auto *box = new QWidget;
    auto *f = new FlowLayout(box, h, v);
    for (QWidget *w : items)
        f->addWidget(w);
    return box;
}

// Preview states for the gallery rows. pin can only express hover, pressed and focused, so
// disabled and busy are set through constructor arguments instead.
enum class State { rest, hover, pressed, focused, disabled, busy };

// Built on the first call and shared after that. Its order sets the left-to-right order of each
// state row.
const QList<QPair<State, QString>> &allStates()
{
    static const QList<QPair<State, QString>> s{
        {State::rest, QStringLiteral("rest")},         {State::hover, QStringLiteral("hover")},
        {State::pressed, QStringLiteral("pressed")},   {State::focused, QStringLiteral("focused")},
        {State::disabled, QStringLiteral("disabled")}, {State::busy, QStringLiteral("busy")}};
    return s;
}

// The first flag is true for hover and for pressed, the second only for pressed, the third only
// for focused. Rest, disabled and busy pass all false, which leaves those widgets to show their
// own state.
void pin(Pressable *p, State s)
{
    p->setPreviewState(s == State::hover || s == State::pressed, s == State::pressed,
                       s == State::focused);
}

// Logos at two sizes, a hero backdrop holding a logo, a heading and two count-up counters, then a
// thin kente strip and diamond marks.
Section *brandSection()
{
    auto *s = new Section(QStringLiteral("Brand and motifs"), QStringLiteral("award"));
    s->add(flow({caption(new Logo(32), QStringLiteral("Logo 32")),
                 caption(new Logo(34), QStringLiteral("Logo 34"))}, 32));
    auto *pitchContent = new QWidget;
    auto *pv = new QVBoxLayout(pitchContent);
    pv->setContentsMargins(24, 24, 24, 24);
    pv->setSpacing(12);
    pv->addWidget(new Logo(38, true), 0, Qt::AlignLeft);
    pv->addWidget(new Txt(QStringLiteral("Questions et réponses pour les devs qui construisent en Afrique"),
                          display(Qt::white, 24, {.height = 1.08, .ls = -0.03, .w = 800})));
    pv->addWidget(new Txt(QStringLiteral("HeroBackdrop: gradient, halos and diamonds (still at t = 0 here)"),
                          sans(14, {.height = 1.6}), QColor(255, 255, 255, 219)));
    auto *counters = new QHBoxLayout;
    counters->setSpacing(32);
    // Structured bindings over a list of pairs give each counter its starting value and label.
    for (const auto &[value, label] : QList<QPair<double, QString>>{{12480, QStringLiteral("questions")},
                                                                   {3210, QStringLiteral("membres")}}) {
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(new CountUp(value, display(Qt::white, 24, {.height = 1.1, .w = 800}),
                                   [](double v) { return QString::number(std::llround(v)); }));
        col->addWidget(new Txt(label, sans(13), QColor(255, 255, 255, 191)));
        counters->addLayout(col);
    }
    counters->addStretch();
    pv->addLayout(counters);
    // The whole pitchContent column goes into HeroBackdrop with 14 as its second argument.
    s->add(new HeroBackdrop(pitchContent, 14));
    s->add(caption(new KenteThin, QStringLiteral("KenteThin (full width, 3 high)")));
    auto *motifs = flow({caption(new DiamondMark(40), QStringLiteral("DiamondMark 40")),
                         caption(new DiamondMark(64, &QorColors::brand), QStringLiteral("64 brand"))});
    s->add(motifs);
    return s;
}

// One row for each of five button kinds across all six states, then size and icon variants, an
// expanding button and an icon-button row.
Section *buttonSection()
{
    auto *s = new Section(QStringLiteral("Buttons"), QStringLiteral("square-pen"));
    const QList<QPair<BtnKind, QString>> kinds{{BtnKind::primary, QStringLiteral("primary")},
                                               {BtnKind::secondary, QStringLiteral("secondary")},
                                               {BtnKind::outline, QStringLiteral("outline")},
                                               {BtnKind::ghost, QStringLiteral("ghost")},
                                               {BtnKind::soft, QStringLiteral("soft")}};
    for (const auto &[kind, name] : kinds) {
        s->sub(QStringLiteral("Btn · %1 · md").arg(name));
        QList<QWidget *> row;
        for (const auto &[state, label] : allStates()) {
            // Disabled is shown by passing an empty std::function instead of a no-op, and busy
            // through BtnOpts::busy. Both then pass all-false flags to pin.
            const bool tappable = state != State::disabled;
            auto *b = new Btn(QStringLiteral("Publier"),
                              tappable ? std::function<void()>([] {}) : std::function<void()>(),
                              BtnOpts{.icon = QStringLiteral("send"), .kind = kind,
                                      .busy = state == State::busy});
            pin(b, state);
            row << caption(b, label);
        }
        s->add(flow(row));
    }
    // The long-label row here is "Espaces par pays" with a leading globe icon.
    s->sub(QStringLiteral("Btn · sm, trailing icon, no icon, long label, expand"));
    s->add(flow({caption(new Btn(QStringLiteral("Voir"), [] {}, BtnOpts{.size = BtnSize::sm}),
                         QStringLiteral("primary sm")),
                 caption(new Btn(QStringLiteral("Suivant"), [] {},
                                 BtnOpts{.trailing = QStringLiteral("arrow-right"),
                                         .kind = BtnKind::outline, .size = BtnSize::sm}),
                         QStringLiteral("outline sm trailing")),
                 caption(new Btn(QStringLiteral("Réinitialiser"), [] {},
                                 BtnOpts{.kind = BtnKind::ghost, .size = BtnSize::sm}),
                         QStringLiteral("ghost sm")),
                 caption(new Btn(QStringLiteral("Espaces par pays"), [] {},
                                 BtnOpts{.icon = QStringLiteral("globe"), .kind = BtnKind::soft}),
                         QStringLiteral("soft icon"))}));
    // expand = true is what caption's ExpandFlag test relies on to let this button take the full
    // width.
    s->add(caption(new Btn(QStringLiteral("Créer mon compte"), [] {}, BtnOpts{.expand = true}),
                   QStringLiteral("primary expand")));

    s->sub(QStringLiteral("IconBtn · 40 / icon 20 (tooltip = accessible name)"));
    QList<QWidget *> icons;
    for (const auto &[state, label] : allStates()) {
        // IconBtn has no busy option, so its row shows the other five states.
        if (state == State::busy)
            continue;
        auto *b = new IconBtn(QStringLiteral("bell"), QStringLiteral("Notifications"),
                              state == State::disabled ? std::function<void()>() : [] {});
        pin(b, state);
        icons << caption(b, label);
    }
    // The colour option points at a palette member rather than holding a colour value.
    icons << caption(new IconBtn(QStringLiteral("chevron-up"), QStringLiteral("Utile"), [] {},
                                 IconBtnOpts{.size = 22, .color = &QorColors::okInk}),
                     QStringLiteral("okInk 22"));
    icons << caption(new IconBtn(QStringLiteral("chevron-down"), QStringLiteral("Pas utile"), [] {},
                                 IconBtnOpts{.size = 22, .color = &QorColors::warnInk}),
                     QStringLiteral("warnInk 22"));
    s->add(flow(icons));
    return s;
}

// The chip states follow the same disabled-by-empty-callback rule as the icon buttons. After them
// come TagChip, QorBadge, CountryChip and Flag, which between them take codes, names, slugs and
// unknown input.
Section *chipSection()
{
    auto *s = new Section(QStringLiteral("Chips and badges"), QStringLiteral("zap"));
    QList<QWidget *> chips;
    for (const auto &[state, label] : allStates()) {
        if (state == State::busy)
            continue;
        auto *chip = new QorChip(QStringLiteral("flutter"),
                                 state == State::disabled ? std::function<void()>() : [] {});
        pin(chip, state);
        chips << caption(chip, label);
    }
    chips << caption(new QorChip(QStringLiteral("laravel"), [] {}, ChipOpts{.selected = true}),
                     QStringLiteral("selected"));
    chips << caption(new QorChip(QStringLiteral("Spam"), [] {},
                                 ChipOpts{.icon = QStringLiteral("flag"), .fontSize = 14,
                                          .padding = QMargins(12, 8, 12, 8)}),
                     QStringLiteral("icon, 14"));
    // mono set together with a smaller font and tighter padding.
    chips << caption(new QorChip(QStringLiteral("+ mobile-money"), [] {},
                                 ChipOpts{.mono = true, .fontSize = 12, .padding = QMargins(8, 2, 8, 2)}),
                     QStringLiteral("mono 12"));
    s->add(flow(chips));
    // TagChip's callback takes a QString, so a no-op lambda with that parameter is passed.
    auto *hoverTag = new TagChip(QStringLiteral("react"), [](const QString &) {});
    pin(hoverTag, State::hover);
    s->add(flow({caption(new TagChip(QStringLiteral("mobile-money"), [](const QString &) {}), QStringLiteral("TagChip")),
                 caption(hoverTag, QStringLiteral("TagChip hover")),
                 caption(new QorBadge(QStringLiteral("Stage")), QStringLiteral("QorBadge")),
                 caption(new QorBadge(QStringLiteral("Résolu"), true), QStringLiteral("ok")),
                 caption(new QorBadge(QStringLiteral("Bientôt fini"), true, true), QStringLiteral("warn"))}));
    // Country chips built with true as their second argument are the ones captioned as links, and
    // they are pinned to hover and focus.
    auto *linkHover = new CountryChip(QStringLiteral("Côte d’Ivoire"), true);
    pin(linkHover, State::hover);
    auto *linkFocus = new CountryChip(QStringLiteral("KE"), true);
    pin(linkFocus, State::focused);
    s->add(flow({caption(new CountryChip(QStringLiteral("SN")), QStringLiteral("CountryChip")),
                 caption(linkHover, QStringLiteral("link hover")),
                 caption(linkFocus, QStringLiteral("link focused")),
                 caption(new CountryChip(QStringLiteral("Atlantis"), true), QStringLiteral("unknown")),
                 caption(new CountryAll, QStringLiteral("CountryAll"))}));
    // Flag receives a code, a French name, a lowercase English name and a slug. An unknown name is
    // captioned as drawing nothing.
    s->add(flow({caption(new Flag(QStringLiteral("NG"), 12), QStringLiteral("Flag 12")),
                 caption(new Flag(QStringLiteral("Sénégal"), 16), QStringLiteral("16")),
                 caption(new Flag(QStringLiteral("south africa"), 24), QStringLiteral("24")),
                 caption(new Flag(QStringLiteral("pays-maroc"), 32), QStringLiteral("32 (slug)")),
                 caption(new Flag(QStringLiteral("Narnia"), 24), QStringLiteral("unknown: nothing"))}));
    return s;
}

// Card content shared by each pinned card: an avatar, a handle, a verified mark, a title, a meta
// line and three chips with 6 px gaps.
QWidget *cardBody(const QString &title, const QString &meta)
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new Avatar(QStringLiteral("kofi_mensah"), QString(), 28));
    head->addWidget(new Txt(QStringLiteral("@kofi_mensah"), sans(13, {.w = 600}), &QorColors::ink));
    head->addWidget(new VerifiedMark(QJsonValue(QStringLiteral("2999-01-01T00:00:00Z")), 14));
    head->addStretch();
    v->addLayout(head);
    v->addWidget(new Txt(title, display(QColor(), 17, {.height = 1.3, .w = 600}), &QorColors::ink));
    v->addWidget(new Txt(meta, sans(14, {.height = 1.5}), &QorColors::muted));
    v->addWidget(flow({new TagChip(QStringLiteral("flutter")), new TagChip(QStringLiteral("mobile-money")),
                       new CountryChip(QStringLiteral("GH"))}, 6, 6));
    return body;
}

// The three pinned cards each get setOnTap and a semantic label. The card without a tap handler is
// captioned as never showing hover, and a last card shows colour overrides.
Section *cardSection()
{
    auto *s = new Section(QStringLiteral("Cards and lists"), QStringLiteral("file-text"));
    const QList<QPair<State, QString>> states{{State::rest, QStringLiteral("QorCard · tappable, rest")},
                                              {State::hover, QStringLiteral("hover (strong border, deeper shadow)")},
                                              {State::focused, QStringLiteral("focused")}};
    for (const auto &[state, label] : states) {
        auto *card = new QorCard(cardBody(QStringLiteral("Webhook Wave appelé deux fois"),
                                          QStringLiteral("Comment rendre mon endpoint idempotent ?")));
        card->setOnTap([] {});
        card->setSemanticLabel(QStringLiteral("Webhook Wave appelé deux fois"));
        pin(card, state);
        s->add(caption(card, label));
    }
    auto *still = new QorCard(new Txt(QStringLiteral("A card without onTap never shows hover."),
                                      sans(14), &QorColors::muted));
    s->add(caption(still, QStringLiteral("QorCard · static")));
    auto *tinted = new QorCard(new Txt(QStringLiteral("color = surfaceAlt, borderColor = brand"),
                                       sans(14), &QorColors::ink));
    // Colours are passed as pointers to palette members, the same style Txt and IconBtn use.
    tinted->setColor(&QorColors::surfaceAlt);
    tinted->setBorderColor(&QorColors::brand);
    s->add(caption(tinted, QStringLiteral("QorCard · colours")));

    auto *list = new ListBox;
    const QStringList rows{QStringLiteral("Row2 · rest"), QStringLiteral("Row2 · hover"),
                           QStringLiteral("Row2 · focused"), QStringLiteral("Row2 · last, hover")};
    for (int i = 0; i < rows.size(); ++i) {
        auto *content = new QWidget;
        auto *h = new QHBoxLayout(content);
        h->setContentsMargins(16, 14, 16, 14);
        h->setSpacing(12);
        h->addWidget(new Avatar(QStringLiteral("amina diallo"), QString(), 36));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new Txt(rows[i], sans(14, {.w = 600}), &QorColors::ink));
        texts->addWidget(new Txt(QStringLiteral("il y a 3 min · 2 réponses"), sans(12), &QorColors::faint));
        h->addLayout(texts, 1);
        auto *row = new Row2(content, [] {});
        // Row 0 is rest, rows 1 and 3 are hover and row 2 is focused, matching the texts in rows.
        // Row 3 is the last one in the ListBox.
        pin(row, i == 1 || i == 3 ? State::hover : i == 2 ? State::focused : State::rest);
        list->addRow(row);
    }
    s->add(caption(list, QStringLiteral("ListBox of Row2")));
    return s;
}

// Names cover a punctuation lead, a single letter, an empty string, an emoji sequence and a dotted
// name. Photo avatars show loaded, loading and an address outside the storage prefix.
Section *avatarSection()
{
    auto *s = new Section(QStringLiteral("Avatars"), QStringLiteral("users"));
    QList<QWidget *> items;
    const QStringList names{QStringLiteral("ada lovelace"), QStringLiteral("@dev_team"),
                            QStringLiteral("x"), QString(), QString::fromUtf8("👩🏽‍💻 coder"),
                            QStringLiteral("kwame.nkrumah")};
    for (const QString &n : names)
        items << caption(new Avatar(n, QString(), 40),
                         n.isEmpty() ? QStringLiteral("(empty)") : n);
    // build inserts u1.jpg at widths 40 and 96, so this 40 px avatar and the 96 px one below find
    // a picture.
    const QString photo = pic(QStringLiteral("avatars"), QStringLiteral("u1.jpg"));
    items << caption(new Avatar(QStringLiteral("amina"), photo, 40), QStringLiteral("photo"));
    // The stub never answers slow.jpg, so this avatar stays in its loading state.
    items << caption(new Avatar(QStringLiteral("amina"), pic(QStringLiteral("avatars"), QStringLiteral("slow.jpg")), 40),
                     QStringLiteral("loading"));
    // This host is not the storage prefix or the stub, and the caption calls it untrusted.
    items << caption(new Avatar(QStringLiteral("amina"), QStringLiteral("https://evil.example/a.jpg"), 40),
                     QStringLiteral("untrusted"));
    s->add(flow(items));
    s->add(flow({caption(new Avatar(QStringLiteral("seun"), QString(), 24), QStringLiteral("24")),
                 caption(new Avatar(QStringLiteral("seun"), QString(), 32), QStringLiteral("32")),
                 caption(new Avatar(QStringLiteral("seun"), QString(), 64), QStringLiteral("64")),
                 caption(new Avatar(QStringLiteral("amina"), pic(QStringLiteral("avatars"), QStringLiteral("u1.jpg")), 96, true),
                         QStringLiteral("96 photo"))}));
    return s;
}

Section *feedbackSection()
{
    auto *s = new Section(QStringLiteral("Feedback"), QStringLiteral("circle-alert"));
    s->add(new Notice(QStringLiteral("Connexion impossible. Vérifie ton réseau et réessaie.")));
    s->add(new Reveal(new Notice(QStringLiteral("Enregistré · inside a Reveal (final state)"), true)));
    auto *shake = new ShakeBox(new Notice(QStringLiteral("ShakeBox around a notice (still)")));
    s->add(shake);
    s->add(new EmptyState(QStringLiteral("Aucune question pour l’instant"),
                          QStringLiteral("Sois la première personne à poser une question dans cet espace."),
                          QStringLiteral("Poser une question"), [] {}));
    s->add(new EmptyState(QStringLiteral("Rien ici"), QString()));
    // Set on Net rather than on the widget, so the count of 2 remains for the rest of the run.
    Net::pending.set(2);
    s->add(caption(new PendingHint, QStringLiteral("PendingHint (2 pending)")));
    s->add(flow({caption(new Spinner(16), QStringLiteral("Spinner 16")),
                 caption(new Spinner(18), QStringLiteral("18")),
                 caption(new Spinner(32, &QorColors::okInk), QStringLiteral("32 okInk")),
                 caption(new BounceText(QStringLiteral("42"), display(QColor(), 18, {.height = 1.1, .w = 700})),
                         QStringLiteral("BounceText"))}));
    return s;
}

Section *skeletonSection()
{
    auto *s = new Section(QStringLiteral("Skeletons"), QStringLiteral("refresh-cw"));
    s->add(caption(new ListSkeleton, QStringLiteral("ListSkeleton")));
    s->add(caption(new FormSkeleton, QStringLiteral("FormSkeleton")));
    return s;
}

Section *formSection()
{
    auto *s = new Section(QStringLiteral("Form section"), QStringLiteral("pencil"));
    auto *section = new FormSection(QStringLiteral("Profil"));
    // The text in this child describes the layout rule it claims FormSection follows.
    section->addChild(new Txt(QStringLiteral("Fields stack 16 apart; the title sits left from 768 wide."),
                              sans(14), &QorColors::muted));
    // std::nullopt leaves the skeleton width unset; 44 is passed as the second argument.
    section->addChild(new Skeleton(std::nullopt, 44));
    section->addChild(new Skeleton(std::nullopt, 44));
    s->add(section);
    return s;
}

// c1.jpg and p1.jpg are inserted by build, so they show loaded. slow.jpg is never answered, and
// broken.jpg gets the stub's 404, so it shows failed.
Section *imageSection()
{
    auto *s = new Section(QStringLiteral("Pictures"), QStringLiteral("image"));
    s->add(caption(new CoverImage(pic(QStringLiteral("covers"), QStringLiteral("c1.jpg")), 160),
                   QStringLiteral("CoverImage 160 (loaded)")));
    s->add(caption(new CoverImage(pic(QStringLiteral("covers"), QStringLiteral("slow.jpg")), 96),
                   QStringLiteral("CoverImage 96 (loading)")));
    s->add(caption(new SafeImage(pic(QStringLiteral("post-images"), QStringLiteral("p1.jpg")),
                                 QStringLiteral("schéma"), 240),
                   QStringLiteral("SafeImage · loaded (contain, left)")));
    s->add(caption(new SafeImage(pic(QStringLiteral("post-images"), QStringLiteral("slow.jpg"))),
                   QStringLiteral("SafeImage · loading")));
    s->add(caption(new SafeImage(pic(QStringLiteral("post-images"), QStringLiteral("broken.jpg"))),
                   QStringLiteral("SafeImage · failed")));
    // The placeholder exists only in data-saver mode: build it with data saver on.
    auto ecoOn = L10n::i().toggleEco(); // completes at once: no step waits
    auto *placeholder = new SafeImage(pic(QStringLiteral("post-images"), QStringLiteral("p2.jpg")),
                                      QStringLiteral("capture d’écran"));
    auto *placeholderHover = new SafeImage(pic(QStringLiteral("post-images"), QStringLiteral("p3.jpg")));
    auto ecoOff = L10n::i().toggleEco();
    // Pinned after the mode is switched back, which affects only the preview flags.
    pin(placeholderHover, State::hover);
    s->add(caption(placeholder, QStringLiteral("SafeImage · data saver placeholder")));
    s->add(caption(placeholderHover, QStringLiteral("placeholder hover")));
    // An address outside the storage prefix, captioned as untrusted.
    s->add(caption(new SafeImage(QStringLiteral("https://evil.example/x.png"), QStringLiteral("logo")),
                   QStringLiteral("SafeImage · untrusted")));
    return s;
}

Section *iconSection()
{
    auto *s = new Section(QStringLiteral("Icons"), QStringLiteral("star"));
    const QStringList names{
        "arrow-right", "award", "badge-check", "ban", "bell", "bold", "braces", "calendar-days",
        "camera", "check", "check-bold", "chevron-down", "chevron-right", "chevron-up",
        "circle-alert", "circle-check", "code", "copy", "download", "ellipsis", "external-link",
        "eye", "eye-off", "file-text", "flag", "folder-git-2", "globe", "image", "image-plus",
        "languages", "leaf", "lightbulb", "link-2", "log-out", "message-circle",
        "message-square-reply", "monitor", "moon", "newspaper", "pencil", "plus", "plus-bold",
        "refresh-cw", "rocket", "search", "send", "smartphone", "square-pen", "star", "star-fill",
        "sun", "target", "terminal", "thumbs-up", "trash-2", "trophy", "users", "wifi-off", "x", "zap"};
    QList<QWidget *> items;
    // Each icon gets its name as a tooltip, so hovering it shows which name it is.
    for (const QString &n : names) {
        auto *ico = new Ico(n, 20, &QorColors::ink);
        ico->setToolTip(n);
        items << ico;
    }
    // Tighter gaps than the default 14 in flow.
    s->add(flow(items, 16, 12));
    return s;
}
} // namespace

// No port is passed, so the system picks a free loopback port, and serverPort reads it back
// afterwards.
void startPictureServer()
{
    auto *server = new QTcpServer;
    server->listen(QHostAddress::LocalHost);
    QObject::connect(server, &QTcpServer::newConnection, server, [server] {
        // Loops until nextPendingConnection returns null, because several connections may queue
        // before this slot runs.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // The request is checked only for the substring "broken" anywhere in the bytes
                // read, so a path such as /post-images/broken.jpg gets the 404.
                const QByteArray head = socket->readAll();
                if (head.contains("broken")) {
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Content-Length 0 and Connection: close end the reply before the socket is
                    // closed.
                    socket->disconnectFromHost();
                }
                // Anything else: never answered, so it stays "loading".
            });
        }
    });
    g_base = QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort());
    Env::url = g_base;
}

QWidget *build(int width)
{
    // Pictures that show as loaded, at the exact decode sizes the widgets ask for.
    ImageLoader &loader = ImageLoader::i();
    // dpr stays 1.0, so decode widths equal logical sizes: the avatar keys are exactly 40 and 96.
    const qreal dpr = 1.0;
    const QPixmap face = samplePicture(256, 256, QColor(0xA4, 0x53, 0x1B), QColor(0x1F, 0x7A, 0x50));
    // The 256 x 256 face is scaled down once for each size. Its key includes that width, so an
    // Avatar asking for 40 gets the 40 entry.
    for (int size : {40, 96})
        loader.insert(pic(QStringLiteral("avatars"), QStringLiteral("u1.jpg")), int(size * dpr),
                      face.scaledToWidth(int(size * dpr), Qt::SmoothTransformation));
    // Inserted under CoverImage::kDecodeWidth while the pixmap itself is 900 wide.
    loader.insert(pic(QStringLiteral("covers"), QStringLiteral("c1.jpg")), CoverImage::kDecodeWidth,
                  samplePicture(900, 500, QColor(0x13, 0x46, 0x60), QColor(0xEB, 0x9F, 0x2F)));
    // The SafeImage key width comes from the page width through decodeWidth, and the picture width
    // is capped at 640.
    loader.insert(pic(QStringLiteral("post-images"), QStringLiteral("p1.jpg")),
                  SafeImage::decodeWidth(width, dpr),
                  samplePicture(qMin(640, SafeImage::decodeWidth(width, dpr)), 360,
                                QColor(0x28, 0x82, 0x81), QColor(0x7F, 0xB2, 0xCF)));

    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    // Side margins are 24 px when isSmWidth holds and 16 px otherwise, with 24 above and 32 below.
    const int side = isSmWidth(width) ? 24 : 16;
    column->setContentsMargins(side, 24, side, 32);
    column->setSpacing(24);
    auto *title = new QHBoxLayout;
    title->addWidget(new Logo(32));
    title->addStretch();
    column->addLayout(title);
    // The dark field of c(page) picks the word in the heading, and width is the value passed to
    // build.
    column->addWidget(new Txt(QStringLiteral("Widget kit gallery · %1 · %2 px")
                                  .arg(c(page).dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                  .arg(width),
                              display(QColor(), 24), &QorColors::ink));
    column->addWidget(new KenteThin);
    for (QWidget *section : QList<QWidget *>{brandSection(), buttonSection(), chipSection(),
                                             cardSection(), avatarSection(), feedbackSection(),
                                             skeletonSection(), formSection(), imageSection(),
                                             iconSection()}) {
        // Each section is wrapped by maxW before it is added to the column.
        column->addWidget(maxW(section));
    }
    column->addStretch();
    return page;
}

// "dialog" opens the confirm dialog and at once shows a toast without waiting for an answer. Any
// other value opens the report sheet. The returned tasks are kept only to be marked unused.
void openOverlay(QWidget *page, const QString &which)
{
    if (which == QLatin1String("dialog")) {
        auto task = confirmDialog(page, QStringLiteral("Supprimer cette question ?"), QStringLiteral("Supprimer"),
                                  QStringLiteral("La question, ses réponses et ses commentaires seront supprimés définitivement."));
        Q_UNUSED(task);
        toast(page, QStringLiteral("Merci, le signalement a été envoyé."));
        return;
    }
    // The builder receives a SheetHandle, and every button lambda captures it by value. Each
    // reason chip closes with its own text, "Abus" starts selected, send closes with "sent" and
    // cancel calls dismiss with no value.
    auto task = showSheet<QString>(page, [](SheetHandle handle) {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(16, 20, 16, 16);
        v->setSpacing(12);
        v->addWidget(new Txt(QStringLiteral("Signaler ce contenu"), display(QColor(), 20), &QorColors::ink));
        v->addWidget(new Txt(QStringLiteral("Dis-nous ce qui ne va pas. Un modérateur examinera le signalement."),
                             sans(14, {.height = 1.5}), &QorColors::muted));
        QList<QWidget *> reasons;
        for (const QString &r : {QStringLiteral("Spam"), QStringLiteral("Abus"), QStringLiteral("Arnaque"),
                                 QStringLiteral("Autre")})
            reasons << new QorChip(r, [handle, r] { handle.close(r); },
                                   ChipOpts{.selected = r == QLatin1String("Abus"), .fontSize = 14,
                                            .padding = QMargins(12, 8, 12, 8)});
        v->addWidget(flow(reasons, 8, 8));
        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addWidget(new Btn(QStringLiteral("Envoyer le signalement"), [handle] { handle.close(QStringLiteral("sent")); },
                                   BtnOpts{.icon = QStringLiteral("flag")}));
        actions->addWidget(new Btn(QStringLiteral("Annuler"), [handle] { handle.dismiss(); },
                                   BtnOpts{.kind = BtnKind::ghost}));
        actions->addStretch();
        v->addLayout(actions);
        return content;
    });
    Q_UNUSED(task);
}

} // namespace Gallery
