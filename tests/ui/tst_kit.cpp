// The widget kit driven offscreen: activation rules of Pressable and Btn, avatar initials and
// colours, the link and picture trust rules, the shared image loader, modal helpers, toasts and
// the accessible roles.

#include "core/l10n.h"
#include "data/env.h"
#include "data/net.h"
#include "platform/reduced_motion.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "ui/common/toast.h"
#include "ui/kit/kit.h"
#include "ui/kit/image_loader.h"

#include <QAccessible>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonValue>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Toggles only when the current state differs, because toggleEco flips the setting rather than
// setting it; the returned task is waited on so the change has finished before the caller goes on.
void setEco(bool on)
{
    if (L10n::i().eco() != on)
        zvtest::wait(L10n::i().toggleEco());
}

// Encodes a solid-colour image of the given size as PNG bytes in memory, for use as a
// ScriptedServer reply body and as ImageLoader::decode input.
QByteArray pngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0x33, 0x66, 0x99));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// A shown, active top-level window holding `content`.
struct Window
{
    QWidget root;
    // The trailing stretch keeps the content at its size-hint height at the top instead of filling
    // the 600-pixel height; widths default to 800 but some tests pass a width to land in a
    // particular breakpoint.
    explicit Window(QWidget *content, int width = 800)
    {
        auto *layout = new QVBoxLayout(&root);
        layout->addWidget(content);
        layout->addStretch();
        root.resize(width, 600);
        root.show();
        root.activateWindow();
    }
};
} // namespace

class TestKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once: turns motion off and forces the reduced-motion probe to false so widget state is
    // immediate and no system setting makes a test flaky; the loader transfer timeout is set to
    // 5000 ms.
    void initTestCase()
    {
        Motion::setEnabled(false);
        ReducedMotion::setProbe([] { return false; });
        ImageLoader::i().setDiskCacheDirectory(QString());
        ImageLoader::i().setTransferTimeoutMs(5000);
    }
    // Runs before each test: data saver off, and the backend address reset so a test that pointed
    // Env::url at a ScriptedServer does not leak that address into the next one.
    void init()
    {
        setEco(false);
        Env::url = QStringLiteral("http://127.0.0.1:9");
    }

    // --- Pressable ----------------------------------------------------------------------

    void pressableActivation_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("enter") << "enter";
        QTest::newRow("return") << "return";
        QTest::newRow("space") << "space";
    }
    void pressableActivation()
    {
        QFETCH(QString, how);
        // taps is declared before the Window, so the window and the Pressable it owns are
        // destroyed first and the lambda's reference to taps never dangles.
        int taps = 0;
        auto *p = new Pressable;
        p->setFixedSize(80, 30);
        p->setOnTap([&] { ++taps; });
        Window w(p);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // Focus is given with a Tab reason, as keyboard navigation would, before any key is sent.
        p->setFocus(Qt::TabFocusReason);
        if (how == "click")
            QTest::mouseClick(p, Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(p, Qt::Key_Enter);
        else if (how == "return")
            QTest::keyClick(p, Qt::Key_Return);
        else
            QTest::keyClick(p, Qt::Key_Space);
        // Each of the four ways (mouse click, Enter, Return, Space) must yield exactly one tap,
        // not zero and not a double.
        QCOMPARE(taps, 1);
    }

    void pressableInert_data()
    {
        QTest::addColumn<bool>("withTap");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no onTap") << false << true;
        QTest::newRow("widget disabled") << true << false;
    }
    void pressableInert()
    {
        QFETCH(bool, withTap);
        QFETCH(bool, enabled);
        int taps = 0;
        auto *p = new Pressable;
        p->setFixedSize(80, 30);
        if (withTap)
            p->setOnTap([&] { ++taps; });
        p->setEnabled(enabled);
        Window w(p);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // Every activation path is tried in turn (click, Space, Return and the direct activate()
        // call), and none of them may tap.
        QTest::mouseClick(p, Qt::LeftButton);
        p->setFocus(Qt::TabFocusReason);
        QTest::keyClick(p, Qt::Key_Space);
        QTest::keyClick(p, Qt::Key_Return);
        p->activate();
        QCOMPARE(taps, 0);
        // An inert Pressable also leaves the tab order and never reports hover, in both rows: the
        // one without a callback and the disabled one.
        QCOMPARE(p->focusPolicy(), Qt::NoFocus);
        QVERIFY(!p->hovered());
    }

    void pressableReleaseOutsideDoesNotTap()
    {
        int taps = 0;
        auto *p = new Pressable;
        p->setFixedSize(80, 30);
        p->setOnTap([&] { ++taps; });
        Window w(p);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // The press lands inside the 80 × 30 widget at (10, 10).
        QTest::mousePress(p, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(p->pressed());
        // The move is built by hand with LeftButton in the held-buttons state so it reads as a
        // drag; x = 200 is well outside the 80-pixel width, which must clear the pressed state.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 10), p->mapToGlobal(QPointF(200, 10)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(p, &move);
        QVERIFY(!p->pressed());
        // Releasing outside the widget after the press was cancelled must not count as a tap.
        QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(200, 10));
        QCOMPARE(taps, 0);
    }

    void focusRingOnlyForKeyboard()
    {
        auto *p = new Pressable;
        p->setFixedSize(80, 30);
        p->setOnTap([] {});
        auto *other = new Pressable;
        other->setFixedSize(80, 30);
        other->setOnTap([] {});
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->addWidget(p);
        h->addWidget(other);
        Window w(row);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // A mouse-reason focus gives real Qt focus (hasFocus) but not the kit's focused() state,
        // which drives the keyboard focus ring.
        p->setFocus(Qt::MouseFocusReason);
        QVERIFY(p->hasFocus());
        QVERIFY(!p->focused());
        // Moving focus by Tab to the second Pressable turns its ring on and leaves the first one
        // without a ring.
        other->setFocus(Qt::TabFocusReason);
        QVERIFY(other->focused());
        QVERIFY(!p->focused());
        QCOMPARE(p->cursor().shape(), Qt::PointingHandCursor);
    }

    // --- Btn ------------------------------------------------------------------------------

    void btnBusyOrDisabledIgnoresTaps_data()
    {
        QTest::addColumn<bool>("withTap");
        QTest::addColumn<bool>("busy");
        QTest::newRow("busy") << true << true;
        QTest::newRow("no onTap") << false << false;
    }
    void btnBusyOrDisabledIgnoresTaps()
    {
        QFETCH(bool, withTap);
        QFETCH(bool, busy);
        int taps = 0;
        // The "busy" row has a callback but starts busy; the "no onTap" row passes an empty
        // std::function, and neither may react.
        auto *b = new Btn(QStringLiteral("Envoyer"),
                          withTap ? std::function<void()>([&] { ++taps; }) : std::function<void()>(),
                          BtnOpts{.icon = QStringLiteral("send"), .busy = busy});
        Window w(b);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QTest::mouseClick(b, Qt::LeftButton);
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Return);
        // Neither click nor Return taps, and the button reports itself as not interactive.
        QCOMPARE(taps, 0);
        QVERIFY(!b->isInteractive());
        // To assistive technology it is still a Button named by its label, flagged disabled.
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(b);
        QVERIFY(ai);
        QCOMPARE(ai->role(), QAccessible::Button);
        QCOMPARE(ai->text(QAccessible::Name), QStringLiteral("Envoyer"));
        QVERIFY(ai->state().disabled);
        if (busy) {
            // Busy ends: the same button works again.
            b->setBusy(false);
            QTest::mouseClick(b, Qt::LeftButton);
            QCOMPARE(taps, 1);
        }
    }

    // Motion is enabled here because initTestCase turned it off; without it the press scale would
    // never animate in either mode.
    void btnPressScaleSkippedInLite()
    {
        Motion::setEnabled(true);
        auto *b = new Btn(QStringLiteral("OK"), [] {});
        Window w(b);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        setEco(true);
        QTest::mousePress(b, Qt::LeftButton);
        // In data saver the press leaves scale at exactly 1.0 at once.
        QCOMPARE(b->scale(), 1.0);
        QTest::mouseRelease(b, Qt::LeftButton);
        setEco(false);
        QTest::mousePress(b, Qt::LeftButton);
        // With data saver off the press animates to 0.97, so the value is polled until the
        // animation reaches it.
        QTRY_COMPARE(b->scale(), 0.97);
        QTest::mouseRelease(b, Qt::LeftButton);
        Motion::setEnabled(false);
    }

    void btnHeightFollowsBreakpoint()
    {
        auto *b = new Btn(QStringLiteral("OK"), [] {});
        auto *s = new Btn(QStringLiteral("OK"), [] {}, BtnOpts{.size = BtnSize::sm});
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addWidget(b);
        v->addWidget(s);
        Window w(box, 700);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // At 700 wide the window is in the 640–767 bucket (see breakpoints below): the default
        // button hints 44 pixels and the sm size 36.
        QCOMPARE(b->sizeHint().height(), 44);
        QCOMPARE(s->sizeHint().height(), 36);
        w.root.resize(768, 600);
        // Widening to 768 enters the next bucket, and the default button's height drops to 40 once
        // the layout reruns, hence the polling.
        QTRY_COMPARE(b->height(), 40);
    }

    // --- Avatar ---------------------------------------------------------------------------

    void avatarInitials_data()
    {
        // The rows pin the initials rule: words split on spaces, '_', '.' and '-', with a leading
        // '@' dropped; a single word gives its first two characters; empty input gives "?"; whole
        // emoji clusters (skin tone, zero-width joiner, flag pairs) and a base letter plus
        // combining accent each count as one character.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "ada lovelace" << "AL";
        QTest::newRow("at sign") << "@x" << "X";
        QTest::newRow("underscore") << "dev_team" << "DT";
        QTest::newRow("at + underscore") << "@dev_team" << "DT";
        QTest::newRow("dots and dashes") << "jean-paul.sartre" << "JP";
        QTest::newRow("one short word") << "ab" << "AB";
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("only at") << "@" << "?";
        QTest::newRow("emoji with skin tone and joiner")
            << QString::fromUtf8("👩🏽‍💻 coder") << QString::fromUtf8("👩🏽‍💻C");
        QTest::newRow("two emoji") << QString::fromUtf8("🙂🙂🙂") << QString::fromUtf8("🙂🙂");
        QTest::newRow("flag emoji") << QString::fromUtf8("🇸🇳") << QString::fromUtf8("🇸🇳");
        QTest::newRow("combining accent")
            << QString::fromUtf8("e\u0301mile") << QString::fromUtf8("E\u0301M");
    }
    void avatarInitials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(Avatar::initials(name), initials);
    }

    void avatarPalette_data()
    {
        // The expected indices equal the name's code-point sum modulo 6: 120 % 6 = 0, 97 % 6 = 1,
        // 837 % 6 = 3, and "" counts as "?" (63 % 6 = 3).
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("x = 120") << "x" << 0;
        QTest::newRow("a = 97") << "a" << 1;
        QTest::newRow("b = 98") << "b" << 2;
        QTest::newRow("@b strips the at") << "@b" << 2;
        QTest::newRow("empty is ? = 63") << "" << 3;
        QTest::newRow("dev_team = 837") << "dev_team" << 3;
        // One code point U+1F600 (128512), not its two UTF-16 units (which would give 1).
        QTest::newRow("emoji by code point") << QString::fromUtf8("😀") << 4;
    }
    void avatarPalette()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(Avatar::paletteIndex(name), index);
        // The repeated call checks that the index is deterministic for the same name.
        QCOMPARE(Avatar::paletteIndex(name), Avatar::paletteIndex(name));
    }

    // --- Trust rules ----------------------------------------------------------------------

    void trustedPrefixes_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("avatar");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("post");
        const QString b = QStringLiteral("https://api.example.org");
        // Trusted pictures live under backend address + "/storage/v1/object/public/" + bucket
        // name; each bucket is trusted only by its own check.
        const QString store = b + QStringLiteral("/storage/v1/object/public/");
        QTest::newRow("avatars bucket") << b << store + "avatars/u1/a.jpg" << true << false << false;
        QTest::newRow("covers bucket") << b << store + "covers/u1/c.jpg" << false << true << false;
        QTest::newRow("post-images bucket") << b << store + "post-images/u1/p.jpg" << false << false << true;
        QTest::newRow("foreign host") << b << "https://evil.example/avatars/a.jpg" << false << false << false;
        // The backend host followed by ".evil.example" must fail, so a match on the host text
        // alone is not enough.
        QTest::newRow("look-alike host")
            << b << "https://api.example.org.evil.example/storage/v1/object/public/avatars/a.jpg"
            << false << false << false;
        QTest::newRow("other path on backend") << b << b + "/rest/v1/avatars/a.jpg" << false << false << false;
        // With no backend address a bare relative storage path is not trusted for any bucket.
        QTest::newRow("no backend address") << "" << "/storage/v1/object/public/avatars/a.jpg" << false << false << false;
        QTest::newRow("empty url") << b << "" << false << false << false;
    }
    void trustedPrefixes()
    {
        QFETCH(QString, backend);
        QFETCH(QString, url);
        QFETCH(bool, avatar);
        QFETCH(bool, cover);
        QFETCH(bool, post);
        Env::url = backend;
        QCOMPARE(Avatar::trusted(url), avatar);
        QCOMPARE(CoverImage::shows(url), cover);
        QCOMPARE(trustedUrl(url, QStringLiteral("post-images")), post);
        SafeImage image(url);
        // SafeImage follows the post-images rule: it starts in a state other than untrusted
        // exactly when that bucket check passes.
        QCOMPARE(image.state() != SafeImage::State::untrusted, post);
    }

    void coverHiddenInDataSaver()
    {
        // The prefix is built from the address init() set, so the URL passes the cover check
        // before data saver is turned on.
        const QString url = Env::storagePrefix(QStringLiteral("covers")) + "c.jpg";
        QVERIFY(CoverImage::shows(url));
        setEco(true);
        QVERIFY(!CoverImage::shows(url));
        CoverImage cover(url, 160);
        // In data saver the cover takes no room at all: a zero size hint and hidden, not just
        // blank.
        QCOMPARE(cover.sizeHint(), QSize(0, 0));
        QVERIFY(cover.isHidden());
    }

    void foreignPictureIsNeverFetched()
    {
        // The loader's request counter is read first, so the final comparison shows no fetch began
        // for either untrusted picture.
        const int before = ImageLoader::i().requestsStarted();
        auto *image = new SafeImage(QStringLiteral("https://evil.example/x.png"), QStringLiteral("  a cat "));
        auto *avatar = new Avatar(QStringLiteral("ada"), QStringLiteral("https://evil.example/a.png"), 40);
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addWidget(image);
        v->addWidget(avatar);
        Window w(box);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QCOMPARE(image->state(), SafeImage::State::untrusted);
        // The alt text is stored trimmed: "  a cat " becomes "a cat".
        QCOMPARE(image->altText(), QStringLiteral("a cat"));
        QVERIFY(!avatar->showsPhoto());
        // The short wait lets any queued fetch start before the counter is compared.
        QTest::qWait(20);
        QCOMPARE(ImageLoader::i().requestsStarted(), before);
    }

    void safeImageWaitsForTapInDataSaver()
    {
        ScriptedServer server;
        server.script({ScriptedServer::Reply{200, pngBytes(300, 150), "image/png"}});
        Env::url = server.url();
        setEco(true);
        auto *image = new SafeImage(Env::storagePrefix(QStringLiteral("post-images")) + "p1.png");
        Window w(image);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // In data saver a trusted post image shows a placeholder and the server receives nothing
        // until the user taps.
        QCOMPARE(image->state(), SafeImage::State::placeholder);
        QTest::qWait(20);
        QCOMPARE(server.requests().size(), 0);
        // The tap reveals the image, which then loads through exactly one request.
        QTest::mouseClick(image, Qt::LeftButton);
        QVERIFY(image->revealed());
        QTRY_COMPARE(image->state(), SafeImage::State::loaded);
        QCOMPARE(server.requests().size(), 1);
    }

    void avatarPhotoOnlyWhenAllowed()
    {
        ScriptedServer server;
        server.script({ScriptedServer::Reply{200, pngBytes(400, 400), "image/png"}});
        Env::url = server.url();
        // The in-memory cache is cleared so a pixmap left by an earlier test cannot make the photo
        // appear without a fetch.
        ImageLoader::i().clearMemory();
        const QString url = Env::storagePrefix(QStringLiteral("avatars")) + "u1.png";
        setEco(true);
        auto *card = new Avatar(QStringLiteral("ada"), url, 40, false);
        // Both avatars share one URL in data saver: the one built with true still shows the photo,
        // while the one built with false keeps initials.
        auto *header = new Avatar(QStringLiteral("ada"), url, 40, true);
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addWidget(card);
        v->addWidget(header);
        Window w(box);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QTRY_VERIFY(header->showsPhoto());
        QVERIFY(!card->showsPhoto());
        // Decoded at display size, not the file's 400 pixels.
        const QPixmap pm = ImageLoader::i().cached(url, 40);
        QCOMPARE(pm.width(), 40);
    }

    void avatarFailureShowsInitials()
    {
        ScriptedServer server;
        // The body is text, so decoding fails even though the reply is 200 with an image type.
        server.script({ScriptedServer::Reply{200, QByteArray("not a picture"), "image/png"}});
        Env::url = server.url();
        auto *a = new Avatar(QStringLiteral("ada"), Env::storagePrefix(QStringLiteral("avatars")) + "bad.png", 40);
        Window w(a);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // Waiting until the loader has no requests in flight ensures the failed load has fully
        // finished before the initials are checked.
        QTRY_COMPARE(ImageLoader::i().requestsInFlight(), 0);
        QVERIFY(!a->showsPhoto());
    }

    void requestCancelledWhenWidgetGoes()
    {
        ScriptedServer server;
        ScriptedServer::Reply hang;
        // A hanging reply is never answered, so the request stays in flight until something
        // cancels it.
        hang.hang = true;
        server.script({hang});
        Env::url = server.url();
        auto *a = new Avatar(QStringLiteral("ada"), Env::storagePrefix(QStringLiteral("avatars")) + "slow.png", 40);
        Window w(a);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // The fetch is counted as in flight right after the window is exposed, before the server
        // has even seen it.
        QCOMPARE(ImageLoader::i().requestsInFlight(), 1);
        QTRY_COMPARE(server.requests().size(), 1);
        // Deleting the avatar must drop the in-flight count to zero at once, with no polling, so
        // the request is cancelled when its widget is destroyed.
        delete a;
        QCOMPARE(ImageLoader::i().requestsInFlight(), 0);
    }

    void decodeAtRequestedWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("expected");
        // Source is 1000 × 500: width 200 halves it to 200 × 100, keeping the 2:1 aspect.
        QTest::newRow("shrinks, keeps aspect") << 200 << QSize(200, 100);
        // A width above 1000 returns the natural size, and 0 means natural size too.
        QTest::newRow("never enlarges") << 4000 << QSize(1000, 500);
        QTest::newRow("natural size") << 0 << QSize(1000, 500);
    }
    void decodeAtRequestedWidth()
    {
        QFETCH(int, width);
        QFETCH(QSize, expected);
        QCOMPARE(ImageLoader::decode(pngBytes(1000, 500), width).size(), expected);
        // Undecodable bytes give a null image at any width, not an exception or an empty-but-valid
        // image.
        QVERIFY(ImageLoader::decode(QByteArray("garbage"), width).isNull());
    }

    void safeImageDecodeWidth_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<int>("expected");
        // The decode width is window width times device pixel ratio, clamped to 200–1600: 120 ×
        // 1.0 = 120 rises to 200, 800 × 1.5 = 1200, and 1280 × 2.0 = 2560 falls to 1600.
        QTest::newRow("narrow clamps up") << 120 << 1.0 << 200;
        QTest::newRow("window x ratio") << 800 << 1.5 << 1200;
        QTest::newRow("wide clamps down") << 1280 << 2.0 << 1600;
    }
    void safeImageDecodeWidth()
    {
        QFETCH(int, window);
        QFETCH(qreal, dpr);
        QFETCH(int, expected);
        QCOMPARE(SafeImage::decodeWidth(window, dpr), expected);
    }

    // --- Links ----------------------------------------------------------------------------

    void openUrlOnlyMailAndWeb_data()
    {
        // Only exact lowercase http, https and mailto schemes may launch; an uppercase scheme, a
        // missing scheme and a leading space are all rejected.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/a?b=1" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("mailto") << "mailto:hello@example.org" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("capital scheme") << "HTTP://example.org" << false;
        QTest::newRow("bare host") << "example.org" << false;
        QTest::newRow("leading space") << " https://example.org" << false;
        QTest::newRow("empty") << "" << false;
    }
    void openUrlOnlyMailAndWeb()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        QList<QUrl> launched;
        // The injected launcher records URLs instead of opening them, and it is cleared right
        // after the single openUrl call.
        setUrlLauncher([&](const QUrl &u) {
            launched.append(u);
            return true;
        });
        openUrl(url);
        setUrlLauncher({});
        QCOMPARE(launched.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(launched.first().toString(), url);
    }

    void countryChipLink()
    {
        QStringList routes;
        // Routes are captured by an injected opener and it is cleared before any assertion runs.
        setRouteOpener([&](const QString &path) { routes.append(path); });
        auto *known = new CountryChip(QStringLiteral("SN"), true);
        auto *unknown = new CountryChip(QStringLiteral("Atlantis"), true);
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addWidget(known);
        v->addWidget(unknown);
        Window w(box);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QTest::mouseClick(known, Qt::LeftButton);
        QTest::mouseClick(unknown, Qt::LeftButton);
        setRouteOpener({});
        // Of the two chips only the known country code opens a route, and that route lies under
        // "/espaces/".
        QCOMPARE(routes.size(), 1);
        QVERIFY(routes.first().startsWith(QStringLiteral("/espaces/")));
        QVERIFY(!unknown->isInteractive());
        // The unknown chip is not interactive but is still named for assistive technology by its
        // raw text.
        QCOMPARE(unknown->accessibleName(), QStringLiteral("Atlantis"));
    }

    // --- Small widgets --------------------------------------------------------------------

    void flagUnknownTakesNoRoom()
    {
        auto *known = new Flag(QStringLiteral("Sénégal"), 16);
        auto *unknown = new Flag(QStringLiteral("Narnia"), 16);
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addWidget(known);
        v->addWidget(unknown);
        Window w(box);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // The country name is mapped to a two-letter code, and the flag renders at 3:2, 24 × 16
        // for a height of 16.
        QCOMPARE(known->code(), QStringLiteral("SN"));
        QCOMPARE(known->size(), QSize(24, 16));
        // An unknown country's flag hides and hints zero size, so it takes no room in a row.
        QVERIFY(!unknown->isVisible());
        QCOMPARE(unknown->sizeHint(), QSize(0, 0));
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(known);
        QCOMPARE(ai->role(), QAccessible::Graphic);
        QVERIFY(!ai->text(QAccessible::Name).isEmpty());
    }

    void verifiedMark_data()
    {
        QTest::addColumn<QJsonValue>("until");
        QTest::addColumn<bool>("shown");
        // Dates are built relative to the current time so the future and past rows stay valid
        // whenever the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("future") << QJsonValue(now.addDays(3).toString(Qt::ISODate)) << true;
        QTest::newRow("past") << QJsonValue(now.addDays(-3).toString(Qt::ISODate)) << false;
        // Only an ISO date string in the future shows the mark; a number is rejected whatever its
        // value, as are unparseable text and null.
        QTest::newRow("number") << QJsonValue(1893456000) << false;
        QTest::newRow("garbage") << QJsonValue(QStringLiteral("soon")) << false;
        QTest::newRow("null") << QJsonValue() << false;
    }
    void verifiedMark()
    {
        QFETCH(QJsonValue, until);
        QFETCH(bool, shown);
        QCOMPARE(VerifiedMark::shows(until), shown);
        VerifiedMark mark(until);
        // A hidden mark takes no room: its size hint is empty exactly when the mark is not shown.
        QCOMPARE(mark.sizeHint().isEmpty(), !shown);
    }

    void emptyStateButtonNeedsCallback()
    {
        EmptyState withBoth(QStringLiteral("Rien"), QStringLiteral("Texte"), QStringLiteral("Créer"), [] {});
        // A button label without a callback creates no action button.
        EmptyState labelOnly(QStringLiteral("Rien"), QString(), QStringLiteral("Créer"));
        QVERIFY(withBoth.action());
        QVERIFY(!labelOnly.action());
    }

    void pendingHintFollowsOutbox()
    {
        // The shared outbox count is reset first so a value left by an earlier test cannot show
        // the hint.
        Net::pending.set(0);
        auto *hint = new PendingHint;
        Window w(hint);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QVERIFY(!hint->isVisible());
        Net::pending.set(3);
        // Visibility follows the count at once on each set, with no polling.
        QVERIFY(hint->isVisible());
        // The text is the count, a space, then the translated "sync.pending" string.
        QCOMPARE(hint->text(), QStringLiteral("3 ") + t(QStringLiteral("sync.pending")));
        Net::pending.set(0);
        QVERIFY(!hint->isVisible());
    }

    void breakpoints_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bucket");
        // The rows fix the thresholds: under 640 no bucket, 640–767 sm, 768–1023 md, 1024 and up
        // lg; each predicate is also true in every larger bucket.
        QTest::newRow("639") << 639 << 0;
        QTest::newRow("640") << 640 << 1;
        QTest::newRow("767") << 767 << 1;
        QTest::newRow("768") << 768 << 2;
        QTest::newRow("1023") << 1023 << 2;
        QTest::newRow("1024") << 1024 << 3;
    }
    void breakpoints()
    {
        QFETCH(int, width);
        QFETCH(int, bucket);
        QWidget window;
        // The window is never shown; resizing alone sets the width that the child's predicates
        // read from its window.
        window.resize(width, 100);
        auto *child = new QWidget(&window);
        QCOMPARE(isSm(child), bucket >= 1);
        QCOMPARE(isMd(child), bucket >= 2);
        QCOMPARE(isLg(child), bucket >= 3);
    }

    void maxWidthCapsAndCentres()
    {
        auto *child = new QWidget;
        child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QWidget *wrap = maxW(child);
        // The wrapper's layout is driven directly, with no window: at 1400 the child is capped to
        // 1152 and centred, (1400 − 1152) / 2 = 124.
        wrap->layout()->setGeometry(QRect(0, 0, 1400, 50));
        QCOMPARE(child->geometry(), QRect(124, 0, 1152, 50));
        wrap->layout()->setGeometry(QRect(0, 0, 700, 50));
        // Below the cap the child fills the whole width from x = 0.
        QCOMPARE(child->geometry(), QRect(0, 0, 700, 50));
        // Deleting the wrapper also deletes the child, which it owns.
        delete wrap;
    }

    void durIsZeroInLite()
    {
        Motion::setEnabled(true);
        // With motion on and data saver off, dur returns the requested milliseconds unchanged; in
        // data saver it returns 0 whatever is asked.
        QCOMPARE(dur(nullptr, 150), 150);
        setEco(true);
        QVERIFY(lite());
        QCOMPARE(dur(nullptr, 5000), 0);
        Motion::setEnabled(false);
    }

    // --- Modal helpers --------------------------------------------------------------------

    void confirmDialogResults_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("outside") << "outside" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void confirmDialogResults()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        auto *page = new QWidget;
        Window w(page);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // The task is not awaited yet, so the overlay is still open and its buttons can be
        // clicked.
        auto task = confirmDialog(page, QStringLiteral("Supprimer ?"), QStringLiteral("Supprimer"),
                                  QStringLiteral("Définitif."));
        auto *overlay = w.root.findChild<ModalOverlay *>();
        QVERIFY(overlay);
        // The dialog holds exactly two buttons; in child order, index 0 cancels and index 1
        // confirms.
        const QList<Btn *> buttons = overlay->findChildren<Btn *>();
        QCOMPARE(buttons.size(), 2);
        if (how == "confirm")
            QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        else if (how == "outside")
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::keyClick(overlay, Qt::Key_Escape);
        QCOMPARE(zvtest::wait(std::move(task), 2000), expected);
        // The overlay may be removed after the result is delivered, so its absence is polled.
        QTRY_VERIFY(!w.root.findChild<ModalOverlay *>());
    }

    void sheetReturnsValueOrNone()
    {
        auto *page = new QWidget;
        // At 1000 wide the window is wider than the 560 cap, so the cap is visible.
        Window w(page, 1000);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        auto task = showSheet<QString>(page, [](SheetHandle handle) {
            // The handle is captured by value in the button callback, and closing with "SN"
            // resolves the task with that value.
            auto *pick = new Btn(QStringLiteral("Choisir"), [handle] { handle.close(QStringLiteral("SN")); });
            return pick;
        });
        auto *overlay = w.root.findChild<ModalOverlay *>();
        QVERIFY(overlay);
        // Capped at 560 wide, centred, at the bottom.
        QCOMPARE(overlay->panelRect().width(), 560);
        QCOMPARE(overlay->panelRect().bottom(), w.root.rect().bottom());
        QTest::mouseClick(overlay->findChild<Btn *>(), Qt::LeftButton);
        QCOMPARE(zvtest::wait(std::move(task), 2000), std::optional<QString>(QStringLiteral("SN")));

        auto dismissed = showSheet<QString>(page, [](SheetHandle) { return new QWidget; });
        // Polling for the overlay ensures the new sheet is in place before Escape is sent to it.
        QTRY_VERIFY(w.root.findChild<ModalOverlay *>());
        QTest::keyClick(w.root.findChild<ModalOverlay *>(), Qt::Key_Escape);
        // A sheet dismissed with Escape resolves to an empty optional rather than a value.
        QCOMPARE(zvtest::wait(std::move(dismissed), 2000), std::optional<QString>());
    }

    void sheetClosedWithWindowGivesNone()
    {
        // A bare widget is used instead of Window because Window holds its root as a member, and
        // this test has to delete the root.
        auto *root = new QWidget;
        root->resize(400, 400);
        root->show();
        auto task = showSheet<int>(root, [](SheetHandle) { return new QWidget; });
        // Destroying the host window while the sheet is open must still resolve the task, with no
        // value, within the wait.
        delete root;
        QCOMPARE(zvtest::wait(std::move(task), 2000), std::optional<int>());
    }

    void toastOneAtATime()
    {
        auto *page = new QWidget;
        Window w(page);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        toast(page, QStringLiteral("Premier"));
        toast(page, QStringLiteral("Second"));
        // A second toast replaces the first at once; currentToast reports the newest message.
        QCOMPARE(currentToast(page), QStringLiteral("Second"));
        // The replaced toast widget is removed later, so polling continues until only one widget
        // named "_kitToast" is left.
        QTRY_COMPARE(w.root.findChildren<QWidget *>(QStringLiteral("_kitToast")).size(), 1);
        toast(nullptr, QStringLiteral("nowhere")); // no window: nothing, no crash
    }

    void labelledPressableIsOneButton()
    {
        auto *card = new QorCard(new Txt(QStringLiteral("inner text")));
        card->setOnTap([] {});
        // A tappable card with a semantic label should read as one button, not as a group of its
        // inner texts.
        card->setSemanticLabel(QStringLiteral("Open question"));
        auto *plain = new QorCard(new Txt(QStringLiteral("inner text")));
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addWidget(card);
        v->addWidget(plain);
        Window w(box);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(card);
        QCOMPARE(ai->role(), QAccessible::Button);
        QCOMPARE(ai->text(QAccessible::Name), QStringLiteral("Open question"));
        // Its inner Txt is hidden from the accessibility tree (no children), and an action
        // interface lets assistive tools press it.
        QCOMPARE(ai->childCount(), 0);
        QVERIFY(ai->actionInterface());
        QAccessibleInterface *group = QAccessible::queryAccessibleInterface(plain);
        // The unlabelled card without a tap stays a grouping that exposes its single Txt child.
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(group->childCount(), 1);
    }
};

QTEST_MAIN(TestKit)
#include "tst_kit.moc"
