// The form inputs driven offscreen with real keys, clicks and the clipboard: the text field's
// lines, limits, outline and keyboard, the tag editor's adding and removing rules, the country
// picker and its sheet, the segmented choice and the labelled field block.

#include "core/l10n.h"
#include "platform/reduced_motion.h"
#include "support/wait.h"
#include "ui/inputs/country_field.h"
#include "ui/inputs/field_block.h"
#include "ui/inputs/input_frame.h"
#include "ui/inputs/qor_input.h"
#include "ui/inputs/segmented.h"
#include "ui/inputs/tag_input.h"
#include "ui/kit/kit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The suggestion tests rely on this order. With nothing typed, the first six shown are flutter
// through react, and "re" matches only react and career.
const QStringList kSuggested{"flutter", "php",   "laravel", "python", "javascript",
                             "react",   "node",  "sql",     "mobile-money", "career"};

// A shown, active window holding `content` and a plain line edit after it (somewhere for the
// focus to go).
struct Window
{
    // root owns everything the layout holds, so each test creates its widgets with new and lets
    // the Window free them when it goes out of scope.
    QWidget root;
    QLineEdit *after;
    // The layout reparents content into root; content must not already be owned by another widget
    // that would also delete it.
    explicit Window(QWidget *content, int width = 800)
    {
        auto *layout = new QVBoxLayout(&root);
        layout->addWidget(content);
        // `after` is where Tab or a click moves the focus when a test leaves the field under test.
        after = new QLineEdit;
        after->setObjectName(QStringLiteral("after"));
        layout->addWidget(after);
        layout->addStretch();
        // sheetRows compares the sheet panel against this height: a 700-pixel window gives
        // qRound(546.0) = 546.
        root.resize(width, 700);
        root.show();
        // The window is activated so that qWaitForWindowActive can succeed and keyboard focus
        // actually lands in it.
        root.activateWindow();
    }
};

void setLang(const QString &lang)
{
    // setLocale returns a task; it runs to completion through zvtest::wait, and only when the
    // language really changes.
    if (L10n::i().lang() != lang)
        zvtest::wait(L10n::i().setLocale(lang));
}

void paste(QWidget *target, const QString &text)
{
    // Pasting through the clipboard and the Paste shortcut makes the editor treat the text as a
    // user edit, which setText would not.
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(target, QKeySequence::Paste);
}

// Runs the event loop until `done` holds. Unlike QTRY_*, it never flushes deferred deletions
// out of order: the sheet hands its result over through an object it deletes right after.
bool settleUntil(const std::function<bool()> &done, int ms = 3000)
{
    // After the time budget runs out, done is checked once more, so a condition met during the
    // last turn still counts as success.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        // Each turn is a short fresh loop, so the wait overshoots the budget by at most about 5
        // ms.
        loop.exec();
    }
    return done();
}

// The sheet opened over `w`, once it is there.
CountrySheet *sheetIn(QWidget &w)
{
    // findChild searches recursively and returns null when no sheet exists; the tests use that
    // null as the closed state.
    return w.findChild<CountrySheet *>();
}

bool near(const QColor &a, const QColor &b)
{
    // A tolerance of 3 per channel absorbs rounding when a translucent colour is drawn into a
    // premultiplied image and read back.
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3
           && qAbs(a.blue() - b.blue()) <= 3 && qAbs(a.alpha() - b.alpha()) <= 3;
}

int countryRows(const CountrySheet *sheet)
{
    // Leaving out the everyone and clear rows makes the count the same whatever allowAll and the
    // value are; sheetRows expects 54.
    int n = 0;
    for (const CountrySheet::Row &row : sheet->rows())
        if (row.value != kCountryAll && row.value != CountrySheet::clearValue())
            ++n;
    return n;
}
} // namespace

class TestInputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // With animations off and reduced motion pinned to false, sizes and focus settle without
        // waiting for transitions, whatever the host's setting.
        Motion::setEnabled(false);
        ReducedMotion::setProbe([] { return false; });
        // French labels are expected throughout; tests that switch to English switch back before
        // their asserts.
        setLang(QStringLiteral("fr"));
    }

    // --- QorInput -------------------------------------------------------------------------

    void inputLines_data()
    {
        QTest::addColumn<int>("minLines");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("obscure");
        QTest::addColumn<bool>("multi");
        // Expected: a single line means a QLineEdit, text keyboard, and a height of at least 44.
        QTest::newRow("one line") << 1 << 1 << false << false;
        QTest::newRow("2 to 3 lines") << 2 << 3 << false << true;
        // Obscuring forces a one-line field even though maxLines asks for 5, so multi is false
        // here.
        QTest::newRow("obscured, 5 lines asked") << 3 << 5 << true << false;
    }
    void inputLines()
    {
        QFETCH(int, minLines);
        QFETCH(int, maxLines);
        QFETCH(bool, obscure);
        QFETCH(bool, multi);
        auto *in = new QorInput({.minLines = minLines, .maxLines = maxLines, .obscure = obscure});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QCOMPARE(in->isMultiLine(), multi);
        QCOMPARE(in->textEdit() != nullptr, multi);
        QCOMPARE(in->lineEdit() != nullptr, !multi);
        QCOMPARE(in->keyboardType(), multi ? KeyboardType::multiline : KeyboardType::text);
        // The minimum heights are 44 for one line and 128 for a multi-line field.
        QVERIFY(in->height() >= (multi ? 128 : 44));
        in->editor()->setFocus();
        // "abc\ndef" is six visible characters, which is why the obscured case expects six
        // bullets.
        paste(in->editor(), QStringLiteral("abc\ndef"));
        if (multi) {
            QCOMPARE(in->text(), QStringLiteral("abc\ndef"));
        } else {
            // A one-line field drops pasted line breaks; an obscured one shows bullets.
            QCOMPARE(in->text(), QStringLiteral("abcdef"));
            QCOMPARE(in->lineEdit()->echoMode(),
                     obscure ? QLineEdit::Password : QLineEdit::Normal);
        }
        if (obscure) {
            QCOMPARE(in->lineEdit()->displayText(), QString(6, QChar(0x2022)));
            QVERIFY(in->editor()->inputMethodHints() & Qt::ImhHiddenText);
        }
    }

    void multiLineGrowsThenScrolls()
    {
        auto *in = new QorInput({.minLines = 5, .maxLines = 8});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // At rest the field sits at its size hint for five lines.
        const int rest = in->height();
        QCOMPARE(rest, in->sizeHint().height());
        in->textEdit()->setFocus();
        const auto line = [&](const QString &text) {
            QTest::keyClicks(in->textEdit(), text);
            QTest::keyClick(in->textEdit(), Qt::Key_Return);
        };
        // Seven lines, each ended with Return, make eight lines, more than the five at rest, so
        // the field must grow.
        for (int i = 0; i < 7; ++i)
            line(QStringLiteral("ligne"));
        // QTRY is used because the new height arrives only after a layout pass.
        QTRY_VERIFY(in->height() > rest);
        const int tall = in->height();
        for (int i = 0; i < 10; ++i)
            line(QStringLiteral("encore"));
        // A short wait lets any deferred resize happen before the height is compared with `tall`.
        QTest::qWait(20);
        QCOMPARE(in->height(), tall); // eight lines at most, then it scrolls
        QVERIFY(in->textEdit()->verticalScrollBar()->maximum() > 0);
    }

    void obscureToggleKeepsText()
    {
        auto *in = new QorInput({.obscure = true});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        in->editor()->setFocus();
        QTest::keyClicks(in->editor(), QStringLiteral("s3cret!"));
        // The same QLineEdit pointer before and after shows the echo mode changes in place, which
        // is why text and focus survive.
        QLineEdit *before = in->lineEdit();
        in->setObscure(false);
        QCOMPARE(in->lineEdit(), before);
        QCOMPARE(in->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(in->text(), QStringLiteral("s3cret!"));
        QVERIFY(in->editor()->hasFocus());
    }

    void maxLengthStopsInput_data()
    {
        QTest::addColumn<int>("maxLines");
        QTest::newRow("one line") << 1;
        QTest::newRow("multi-line") << 4;
    }
    void maxLengthStopsInput()
    {
        QFETCH(int, maxLines);
        QStringList changes;
        auto *in = new QorInput({.maxLines = maxLines,
                                 .onChanged = [&](const QString &t) { changes << t; },
                                 .maxLength = 5});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        in->editor()->setFocus();
        // Seven keys are typed and only the first five are kept.
        QTest::keyClicks(in->editor(), QStringLiteral("abcdefg"));
        QCOMPARE(in->text(), QStringLiteral("abcde"));
        // At the limit, a paste adds nothing, and the last reported text stays "abcde".
        paste(in->editor(), QStringLiteral("xyz"));
        QCOMPARE(in->text(), QStringLiteral("abcde"));
        QCOMPARE(changes.last(), QStringLiteral("abcde"));
        // No intermediate change reported to onChanged may exceed the limit either.
        for (const QString &c : std::as_const(changes))
            QVERIFY2(c.size() <= 5, qPrintable(c));
        // The page setting a longer text is cut too.
        in->setText(QStringLiteral("0123456789"));
        QCOMPARE(in->text(), QStringLiteral("01234"));
    }

    void changedOnlyForUserEdits()
    {
        QStringList changes;
        auto *in = new QorInput({.onChanged = [&](const QString &t) { changes << t; }});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        in->setText(QStringLiteral("from the page"));
        // Text set by code must not reach onChanged.
        QVERIFY(changes.isEmpty());
        in->editor()->setFocus();
        // End puts the caret after the set text, so S appends "s" and onChanged reports "from the
        // pages".
        QTest::keyClick(in->editor(), Qt::Key_End);
        QTest::keyClick(in->editor(), Qt::Key_S);
        QCOMPARE(changes, QStringList{QStringLiteral("from the pages")});
    }

    void formattersRewriteEdits()
    {
        // A formatter receives the old and the new text and returns the text to keep; this one
        // strips every non-digit.
        const InputFormatter digitsOnly = [](const QString &, const QString &after) {
            return QString(after).remove(QRegularExpression(QStringLiteral("\\D")));
        };
        QStringList changes;
        auto *in = new QorInput({.onChanged = [&](const QString &t) { changes << t; },
                                 .formatters = {digitsOnly}});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        in->editor()->setFocus();
        // Typed key by key, "2a0b2c5" keeps only its digits, "2025".
        QTest::keyClicks(in->editor(), QStringLiteral("2a0b2c5"));
        QCOMPARE(in->text(), QStringLiteral("2025"));
        QCOMPARE(changes.last(), QStringLiteral("2025"));
        // Each edit is formatted before onChanged, so an unformatted state such as "2a" is never
        // reported.
        QVERIFY(!changes.contains(QStringLiteral("2a")));
    }

    void enterSubmitsAndNextMovesOn()
    {
        QStringList submitted;
        auto *form = new QWidget;
        auto *v = new QVBoxLayout(form);
        auto *user = new QorInput({.action = InputAction::next,
                                   .onSubmitted = [&](const QString &t) { submitted << t; }});
        auto *mail = new QorInput({.action = InputAction::done,
                                   .onSubmitted = [&](const QString &t) { submitted << t; }});
        v->addWidget(user);
        v->addWidget(mail);
        Window w(form);
        // Focus moves between widgets need an active window, hence the wait for activation rather
        // than exposure.
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        user->editor()->setFocus();
        QTest::keyClicks(user->editor(), QStringLiteral("ada"));
        // With the next action, Return submits "ada" and then passes the focus to the following
        // input.
        QTest::keyClick(user->editor(), Qt::Key_Return);
        QCOMPARE(submitted, QStringList{QStringLiteral("ada")});
        QVERIFY(mail->editor()->hasFocus());
        // The done action is reported to input methods as the Done enter key.
        QCOMPARE(mail->editor()->inputMethodQuery(Qt::ImEnterKeyType).toInt(),
                 int(Qt::EnterKeyDone));
        QTest::keyClicks(mail->editor(), QStringLiteral("a@b.c"));
        // Key_Enter (keypad) must submit the same way Return does.
        QTest::keyClick(mail->editor(), Qt::Key_Enter);
        QCOMPARE(submitted.last(), QStringLiteral("a@b.c"));
        QVERIFY(mail->editor()->hasFocus()); // done keeps the focus where it is
    }

    void multiLineEnterIsALineBreak()
    {
        int submits = 0;
        auto *in = new QorInput({.maxLines = 4, .onSubmitted = [&](const QString &) { ++submits; }});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        in->editor()->setFocus();
        QTest::keyClicks(in->editor(), QStringLiteral("a"));
        // In a multi-line field Return inserts a line break and does not submit.
        QTest::keyClick(in->editor(), Qt::Key_Return);
        QTest::keyClicks(in->editor(), QStringLiteral("b"));
        QCOMPARE(in->text(), QStringLiteral("a\nb"));
        QCOMPARE(submits, 0);
        // Ctrl+Return submits without adding a line break, so the text stays "a\nb".
        QTest::keyClick(in->editor(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(submits, 1);
        QCOMPARE(in->text(), QStringLiteral("a\nb"));
        // Tab leaves a multi-line field instead of typing a tab.
        QTest::keyClick(in->editor(), Qt::Key_Tab);
        QVERIFY(w.after->hasFocus());
    }

    void borderPrecedence_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("glow");
        const QColor none(Qt::transparent);
        const QColor red = InputLook::errorBorder();
        const QColor blue = InputLook::focusBorder();
        // The rest row leaves the border invalid; borderPrecedence fills it in from
        // c().borderStrong when the test runs.
        QTest::newRow("rest") << false << false << false << QColor() << none;
        QTest::newRow("hovered") << false << false << true << InputLook::hoverBorder() << none;
        // The glow is the border colour at alpha 0.35 for focus and 0.20 for an error; an error
        // outranks both focus and hover.
        QTest::newRow("focused beats hovered") << false << true << true << blue << withAlpha(blue, 0.35);
        QTest::newRow("error beats focus") << true << true << true << red << withAlpha(red, 0.20);
        // An error with no focus keeps the red border but draws no glow.
        QTest::newRow("error at rest") << true << false << false << red << none;
    }
    void borderPrecedence()
    {
        QFETCH(bool, error);
        QFETCH(bool, focused);
        QFETCH(bool, hovered);
        QFETCH(QColor, border);
        QFETCH(QColor, glow);
        // An invalid border marks the rest row, whose expected colour is read here rather than in
        // the data function.
        if (!border.isValid())
            border = c().borderStrong;
        auto *in = new QorInput({.error = error});
        Window w(in);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // The focus is parked on `after`, so the input starts unfocused before the case sets focus
        // itself.
        w.after->setFocus();
        // The pointer leaves (wherever the last test left it) and comes back when asked.
        QEvent leave(QEvent::Leave);
        // A Leave is sent first to clear any hover state left over from the pointer's last
        // position.
        QApplication::sendEvent(in, &leave);
        if (hovered) {
            // The enter point lies inside the input, 4 px from its right edge and halfway down.
            const QPointF at(in->width() - 4, in->height() / 2);
            QEnterEvent enter(at, at, in->mapToGlobal(at));
            QApplication::sendEvent(in, &enter);
        }
        if (focused)
            in->editor()->setFocus(Qt::MouseFocusReason);
        QCOMPARE(in->hovered(), hovered);
        QCOMPARE(in->focused(), focused);
        QCOMPARE(in->borderColor(), border);
        // Comparing rgba values lets colours built in different ways compare equal when their
        // channels match.
        QCOMPARE(in->glowColor().rgba(), glow.rgba());
        // The glow is drawn around the box, outside its own rectangle.
        QWidget *layer = in->halo()->layer();
        // The halo layer exists only while the input is focused.
        QCOMPARE(layer != nullptr, focused);
        if (layer) {
            const QRect box(in->mapTo(layer->parentWidget(), QPoint(0, 0)), in->size());
            // The layer must cover the box plus 3 px on every side, room for the glow outside the
            // input.
            QVERIFY(layer->geometry().contains(box.adjusted(-3, -3, 3, 3)));
            QImage img(layer->size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            layer->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
            // The sample point is 2 px above the top edge at the centre, inside that 3 px margin,
            // converted to layer coordinates.
            const QPoint ring = QPoint(box.center().x(), box.top() - 2) - layer->pos();
            const QColor got = img.pixelColor(ring);
            QVERIFY2(near(got, glow), qPrintable(got.name(QColor::HexArgb)));
        }
        in->editor()->clearFocus();
        // QTRY is used because the layer goes away after the focus loss is processed.
        QTRY_VERIFY(!in->halo()->layer());
    }

    void caretInFocusColour()
    {
        auto *in = new QorInput();
        Window w(in);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        in->editor()->setFocus();
        QTest::keyClicks(in->editor(), QStringLiteral("Wi"));
        // The caret is looked for as pixels exactly in the focus colour within the editor's own
        // grab.
        const QImage img = in->editor()->grab().toImage();
        const QColor focus = c(in).focus;
        int caretPixels = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                caretPixels += QColor(img.pixel(x, y)).rgb() == focus.rgb();
        // At least 10 such pixels are taken as a drawn caret.
        QVERIFY2(caretPixels >= 10, qPrintable(QString::number(caretPixels)));
        in->editor()->clearFocus();
        const QImage after = in->editor()->grab().toImage();
        // Once focus is cleared no pixel may use that colour, showing it came from the caret and
        // from nothing else in the editor.
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                QVERIFY(QColor(after.pixel(x, y)).rgb() != focus.rgb());
    }

    void accessibleNames()
    {
        auto *in = new QorInput({.hint = QStringLiteral("Rechercher…"),
                                 .suffix = new IconBtn(QStringLiteral("eye"),
                                                       QStringLiteral("Afficher"), [] {})});
        auto *block = new FieldBlock(QStringLiteral("Mot de passe"), in,
                                     {.help = QStringLiteral("8 caractères")});
        Window w(block);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // FieldBlock passes its label on as the editor's accessible name and its help as the
        // accessible description.
        QCOMPARE(in->editor()->accessibleName(), QStringLiteral("Mot de passe"));
        QCOMPARE(in->editor()->accessibleDescription(), QStringLiteral("8 caractères"));
        // Tab goes from the text to the suffix.
        in->editor()->setFocus();
        QTest::keyClick(in->editor(), Qt::Key_Tab);
        // The suffix button is the next focus stop after the text.
        QVERIFY(in->suffix()->hasFocus());
    }

    // --- TagInput ------------------------------------------------------------------------

    void fullTagInput()
    {
        QList<QStringList> calls;
        const QStringList five{"a", "b", "c", "d", "e"};
        auto *tags = new TagInput(QStringLiteral("Tags"), five,
                                  [&](const QStringList &l) { calls << l; }, 5, kSuggested);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // At five of five tags the field is disabled, shows "Maximum atteint", and offers no
        // suggestions.
        QVERIFY(!tags->field()->isEnabled());
        QCOMPARE(tags->field()->placeholderText(), QStringLiteral("Maximum atteint"));
        QVERIFY(tags->shownSuggestions().isEmpty());
        QVERIFY(!tags->suggestionChip(QStringLiteral("flutter")));
        QCOMPARE(tags->counterText(), QStringLiteral("5/5"));
        // Neither keys sent to the disabled field nor add() may change the list, so no callback is
        // made.
        QTest::keyClicks(tags->field(), QStringLiteral("zig"));
        QTest::keyClick(tags->field(), Qt::Key_Return);
        tags->add(QStringLiteral("flutter")); // what a suggestion would do
        QVERIFY(calls.isEmpty());
        QCOMPARE(tags->tags(), five);
        // Removing one frees the field again.
        tags->removeControl(QStringLiteral("c"))->activate();
        QCOMPARE(calls, (QList<QStringList>{{"a", "b", "d", "e"}}));
        QVERIFY(tags->field()->isEnabled());
        QCOMPARE(tags->field()->placeholderText(), QString());
        // Below the maximum, suggestions come back, capped at six.
        QCOMPARE(tags->shownSuggestions().size(), 6);
    }

    void enterAddsNormalisedOnce()
    {
        QList<QStringList> calls;
        auto *tags = new TagInput(QStringLiteral("Tags"), {},
                                  [&](const QStringList &l) { calls << l; }, 5);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        QCOMPARE(tags->field()->placeholderText(), QStringLiteral("Ajouter un tag"));
        tags->field()->setFocus();
        // "Node JS" is normalised to lower case with a hyphen for the space: "node-js".
        QTest::keyClicks(tags->field(), QStringLiteral("Node JS"));
        QTest::keyClick(tags->field(), Qt::Key_Return);
        QCOMPARE(calls, (QList<QStringList>{{"node-js"}}));
        QVERIFY(tags->field()->text().isEmpty());
        QVERIFY(tags->field()->hasFocus());
        QCOMPARE(tags->field()->placeholderText(), QString());
        // The same text again normalises to a duplicate and is not added, but the field is still
        // cleared.
        QTest::keyClicks(tags->field(), QStringLiteral("Node JS"));
        QTest::keyClick(tags->field(), Qt::Key_Return);
        QCOMPARE(calls.size(), 1);
        QVERIFY(tags->field()->text().isEmpty());
        // The counter shows the count of tags against the maximum, one of five.
        QCOMPARE(tags->counterText(), QStringLiteral("1/5"));
        // Punctuation alone normalises to nothing and is dropped.
        QTest::keyClicks(tags->field(), QStringLiteral("!!"));
        QTest::keyClick(tags->field(), Qt::Key_Return);
        QCOMPARE(calls.size(), 1);
    }

    void typedSeparatorsSplit_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("left");
        // ';' separates tags; with a trailing separator nothing is left in the field.
        QTest::newRow("api;web;") << QStringList() << "api;web;" << QStringList{"api", "web"} << "";
        // "b" has no separator after it, so it stays typed while "a" is committed.
        QTest::newRow("a,b") << QStringList() << "a,b" << QStringList{"a"} << "b";
        // "Go" normalises to the "go" already present and the blank line is skipped, so only
        // "rust" is added and "zig", the last line, stays typed.
        QTest::newRow("lines, duplicate, blank")
            << QStringList{"go"} << "Go\n\nRust\nzig" << QStringList{"go", "rust"} << "zig";
        // Only two more fit under the maximum of 5, so "f" is dropped and not left in the field
        // either.
        QTest::newRow("beyond max") << QStringList{"a", "b", "c"} << "d,e,f," << QStringList{"a", "b", "c", "d", "e"}
                                    << "";
    }
    void typedSeparatorsSplit()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, pasted);
        QFETCH(QStringList, after);
        QFETCH(QString, left);
        QList<QStringList> calls;
        auto *tags = new TagInput(QStringLiteral("Tags"), before,
                                  [&](const QStringList &l) { calls << l; }, 5);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        tags->field()->setFocus();
        paste(tags->field(), pasted);
        // A whole paste must produce exactly one onChange call carrying the final list.
        QCOMPARE(calls, QList<QStringList>{after});
        QCOMPARE(tags->tags(), after);
        QCOMPARE(tags->field()->text(), left);
    }

    void typingACommaAdds()
    {
        QList<QStringList> calls;
        auto *tags = new TagInput(QStringLiteral("Tags"), {},
                                  [&](const QStringList &l) { calls << l; }, 5);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        tags->field()->setFocus();
        // The dot is kept by normalisation, and the typed comma commits "vue.js" and empties the
        // field.
        QTest::keyClicks(tags->field(), QStringLiteral("vue.js,"));
        QCOMPARE(calls, (QList<QStringList>{{"vue.js"}}));
        QVERIFY(tags->field()->text().isEmpty());
    }

    void backspace_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("calls");
        // Backspace in an empty field removes the last tag and reports it once.
        QTest::newRow("empty field removes the last tag") << QStringList{"a", "b"} << "" << QStringList{"a"} << "" << 1;
        // With text present, Backspace edits the text only: "xy" becomes "x" and the tags stay.
        QTest::newRow("with text edits the text") << QStringList{"a", "b"} << "xy" << QStringList{"a", "b"} << "x" << 0;
        QTest::newRow("no tags, nothing") << QStringList() << "" << QStringList() << "" << 0;
    }
    void backspace()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(QString, left);
        QFETCH(int, calls);
        int n = 0;
        auto *tags = new TagInput(QStringLiteral("Tags"), before, [&](const QStringList &) { ++n; }, 5);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        tags->field()->setFocus();
        QTest::keyClicks(tags->field(), typed);
        QTest::keyClick(tags->field(), Qt::Key_Backspace);
        QCOMPARE(n, calls);
        QCOMPARE(tags->tags(), after);
        QCOMPARE(tags->field()->text(), left);
    }

    void leavingCommits_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("tab") << true;
        QTest::newRow("click elsewhere") << false;
    }
    void leavingCommits()
    {
        QFETCH(bool, byTab);
        QList<QStringList> calls;
        auto *tags = new TagInput(QStringLiteral("Tags"), {"a"},
                                  [&](const QStringList &l) { calls << l; }, 5);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        tags->field()->setFocus();
        QTest::keyClicks(tags->field(), QStringLiteral("Rust"));
        if (byTab)
            QTest::keyClick(tags->field(), Qt::Key_Tab);
        else
            QTest::mouseClick(w.after, Qt::LeftButton);
        // Leaving by Tab or by a click elsewhere commits the typed "Rust" as "rust" after the
        // existing "a".
        QVERIFY(!tags->field()->hasFocus());
        QCOMPARE(calls, (QList<QStringList>{{"a", "rust"}}));
        QVERIFY(tags->field()->text().isEmpty());
    }

    void suggestions_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        // With nothing typed and nothing chosen, the first six of kSuggested are shown.
        QTest::newRow("empty text: first six")
            << QStringList() << "" << QStringList{"flutter", "php", "laravel", "python", "javascript", "react"};
        // Chosen tags are skipped and the list fills up from later entries, node and sql.
        QTest::newRow("chosen ones skipped")
            << QStringList{"php", "python"} << ""
            << QStringList{"flutter", "laravel", "javascript", "react", "node", "sql"};
        // Matching is by substring, so "re" finds react and also career.
        QTest::newRow("re") << QStringList() << "re" << QStringList{"react", "career"};
        // The query is normalised to "re", and react is left out because it is already chosen.
        QTest::newRow("RE normalised") << QStringList{"react"} << "RE" << QStringList{"career"};
        QTest::newRow("no match") << QStringList() << "kotlin" << QStringList();
    }
    void suggestions()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        auto *tags = new TagInput(QStringLiteral("Tags"), chosen, {}, 5, kSuggested);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        tags->field()->setFocus();
        QTest::keyClicks(tags->field(), typed);
        QCOMPARE(tags->shownSuggestions(), shown);
        for (const QString &s : shown) {
            QorChip *chip = tags->suggestionChip(s);
            QVERIFY(chip && chip->isVisible());
            // Each suggestion chip is labelled with "+ " before the tag.
            QCOMPARE(chip->label(), QStringLiteral("+ ") + s);
        }
    }

    void clickingASuggestionKeepsTheField()
    {
        QList<QStringList> calls;
        auto *tags = new TagInput(QStringLiteral("Tags"), {},
                                  [&](const QStringList &l) { calls << l; }, 5, kSuggested);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        tags->field()->setFocus();
        QTest::keyClicks(tags->field(), QStringLiteral("re"));
        QTest::mouseClick(tags->suggestionChip(QStringLiteral("career")), Qt::LeftButton);
        // The typed "re" is replaced by the suggestion, not committed with it.
        QCOMPARE(calls, (QList<QStringList>{{"career"}}));
        QVERIFY(tags->field()->text().isEmpty());
        QVERIFY(tags->field()->hasFocus());
        // Once the typed text is replaced, the list goes back to its empty-query state, which
        // begins with flutter.
        QCOMPARE(tags->shownSuggestions().first(), QStringLiteral("flutter"));
    }

    void removeControlsAndTabOrder()
    {
        QList<QStringList> calls;
        auto *tags = new TagInput(QStringLiteral("Tags"), {"api", "web"},
                                  [&](const QStringList &l) { calls << l; }, 5, kSuggested);
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        Pressable *x = tags->removeControl(QStringLiteral("api"));
        QVERIFY(x);
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(x);
        QCOMPARE(ai->role(), QAccessible::Button);
        // The accessible name is the French phrase followed by the tag itself.
        QCOMPARE(ai->text(QAccessible::Name), QStringLiteral("Retirer le tag api"));
        // Tab: remove controls in order, the field, then the suggestions.
        x->setFocus(Qt::TabFocusReason);
        QTest::keyClick(x, Qt::Key_Tab);
        QVERIFY(tags->removeControl(QStringLiteral("web"))->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(tags->field()->hasFocus());
        QTest::keyClick(tags->field(), Qt::Key_Tab);
        QVERIFY(tags->suggestionChip(QStringLiteral("flutter"))->hasFocus());
        // Removing from the keyboard hands the focus to the field.
        tags->removeControl(QStringLiteral("web"))->setFocus(Qt::TabFocusReason);
        // Space on the focused "web" control removes it, so the one callback carries {"api"}.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(calls, (QList<QStringList>{{"api"}}));
        QVERIFY(tags->field()->hasFocus());
        QCOMPARE(tags->helpText(), QStringLiteral("Entrée ou virgule pour ajouter, 5 maximum."));
    }

    void outsideChangeShown()
    {
        // The maximum is 2 and the last argument replaces the default help text.
        auto *tags = new TagInput(QStringLiteral("Tags"), {"a"}, {}, 2, kSuggested,
                                  QStringLiteral("Deux au plus."));
        Window w(tags);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QCOMPARE(tags->helpText(), QStringLiteral("Deux au plus."));
        // Tags set from outside rebuild the remove controls and reach the maximum, which disables
        // the field and hides suggestions.
        tags->setTags({"a", "b"});
        QVERIFY(tags->removeControl(QStringLiteral("b")));
        QVERIFY(!tags->field()->isEnabled());
        QVERIFY(tags->shownSuggestions().isEmpty());
    }

    // --- CountryField and its sheet ------------------------------------------------------

    void fieldShowsValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << "" << "" << "Choisir un pays";
        // The third argument, false, disallows ALL, yet a value of ALL is still shown with the
        // globe mark.
        QTest::newRow("ALL, even when not allowed") << "ALL" << "globe" << "Ouvert à tous / International";
        QTest::newRow("country") << "Sénégal" << "flag" << "Sénégal";
        // The code "ci" is shown under its French country name.
        QTest::newRow("code") << "ci" << "flag" << "Côte d’Ivoire";
        // A value that matches no country is shown as typed, with no mark.
        QTest::newRow("unknown, as typed") << "Atlantis" << "" << "Atlantis";
    }
    void fieldShowsValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, mark);
        QFETCH(QString, text);
        auto *f = new CountryField(value, {}, false);
        QCOMPARE(f->markKind(), mark);
        QCOMPARE(f->shownText(), text);
        QCOMPARE(f->showsHint(), value.isEmpty());
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(f);
        // The accessible name stays the hint whatever value is shown.
        QCOMPARE(ai->text(QAccessible::Name), QStringLiteral("Choisir un pays"));
        // The field was never put in a window, so nothing else owns it and the test deletes it.
        delete f;
    }

    void sheetRows_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("allowAll");
        QTest::addColumn<QStringList>("firstValues");
        QTest::addColumn<QString>("selected");
        // With no value there is no clear row, and the list starts with the first country,
        // "Afrique du Sud".
        QTest::newRow("empty value: no clear row") << "" << false << QStringList{"Afrique du Sud"} << "";
        QTest::newRow("all allowed") << "" << true << QStringList{"ALL", "Afrique du Sud"} << "";
        // The one-character string of code 0 is the clear row's value; it leads the list when a
        // value is set and ALL is not allowed.
        QTest::newRow("value: clear row") << "Ghana" << false << QStringList{QString(QChar(0)), "Afrique du Sud"}
                                          << "Ghana";
        // With ALL allowed, the everyone row comes first and the clear row follows it.
        QTest::newRow("ALL selected") << "ALL" << true << QStringList{"ALL", QString(QChar(0))} << "ALL";
    }
    void sheetRows()
    {
        QFETCH(QString, value);
        QFETCH(bool, allowAll);
        QFETCH(QStringList, firstValues);
        QFETCH(QString, selected);
        auto *f = new CountryField(value, {}, allowAll);
        Window w(f);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // A click on the field opens the sheet inside the same window.
        QTest::mouseClick(f, Qt::LeftButton);
        CountrySheet *sheet = sheetIn(w.root);
        QVERIFY(sheet);
        const QList<CountrySheet::Row> rows = sheet->rows();
        // Only the leading rows named in the data are checked; the country list follows them.
        for (int i = 0; i < firstValues.size(); ++i)
            QCOMPARE(rows[i].value, firstValues[i]);
        // The sheet offers 54 countries, counted without the special rows.
        QCOMPARE(countryRows(sheet), 54);
        QStringList marked;
        for (const CountrySheet::Row &row : rows)
            if (row.selected)
                marked << row.value;
        QCOMPARE(marked, selected.isEmpty() ? QStringList() : QStringList{selected});
        // About 78 % of the window's height.
        QWidget *panel = sheet->window()->findChild<ModalOverlay *>()->panel();
        // The panel height is 78 % of the window height, rounded.
        QCOMPARE(panel->height(), qRound(w.root.height() * 0.78));
        // The search editor may get focus only after the sheet opens, so the test waits when focus
        // is not there yet.
        QVERIFY(sheet->search()->editor()->hasFocus() || QTest::qWaitFor([&] {
            return sheet->search()->editor()->hasFocus();
        }));
    }

    void sheetSearch_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("cote") << "fr" << "cote" << QStringList{"Côte d’Ivoire"};
        QTest::newRow("capital dakar") << "fr" << "dakar" << QStringList{"Sénégal"};
        // Matching folds case and accents, so "YAOUNDE" finds the capital of Cameroun.
        QTest::newRow("capital with accent, folded") << "fr" << "YAOUNDE" << QStringList{"Cameroun"};
        QTest::newRow("apostrophe dropped") << "fr" << "ndjamena" << QStringList{"Tchad"};
        QTest::newRow("english names") << "en" << "ivory" << QStringList{"Ivory Coast"};
        QTest::newRow("english capital") << "en" << "cairo" << QStringList{"Egypt"};
        QTest::newRow("no match") << "fr" << "paris" << QStringList();
    }
    void sheetSearch()
    {
        QFETCH(QString, lang);
        QFETCH(QString, query);
        QFETCH(QStringList, labels);
        // The language is set before the field is built, so labels and search use that language.
        setLang(lang);
        auto *f = new CountryField(QStringLiteral("Ghana"), {}, true);
        Window w(f);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        f->open();
        CountrySheet *sheet = sheetIn(w.root);
        QVERIFY(sheet);
        QTest::keyClicks(sheet->search()->editor(), query);
        QStringList shown;
        for (const CountrySheet::Row &row : sheet->rows())
            shown << row.label;
        // French is restored before the asserts, so a failing QCOMPARE, which returns at once,
        // cannot leave English for later tests.
        setLang(QStringLiteral("fr"));
        // Searching hides the "everyone" and "clear" rows.
        QCOMPARE(shown, labels);
        QCOMPARE(sheet->showsNoMatch(), labels.isEmpty());
    }

    void sheetChoices_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("row");   // value of the row pressed; empty: dismissed with Esc
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("result"); // "<none>" for no value
        QTest::newRow("clear") << "fr" << "" << QString(QChar(0)) << 1 << "<none>";
        QTest::newRow("country in English returns the French name")
            << "en" << "ivory" << "Côte d’Ivoire" << 1 << "Côte d’Ivoire";
        QTest::newRow("everyone") << "fr" << "" << "ALL" << 1 << "ALL";
        QTest::newRow("dismissed") << "fr" << "" << "" << 0 << "";
    }
    void sheetChoices()
    {
        QFETCH(QString, lang);
        QFETCH(QString, query);
        QFETCH(QString, row);
        QFETCH(int, calls);
        QFETCH(QString, result);
        setLang(lang);
        QList<std::optional<QString>> got;
        auto *f = new CountryField(QStringLiteral("Ghana"),
                                   [&](const std::optional<QString> &v) { got << v; }, true);
        Window w(f);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        f->open();
        CountrySheet *sheet = sheetIn(w.root);
        QVERIFY(sheet);
        QTest::keyClicks(sheet->search()->editor(), query);
        if (row.isEmpty()) {
            // Escape is sent only once the search editor holds the focus, so the key reaches the
            // sheet.
            QTRY_VERIFY(sheet->search()->editor()->hasFocus());
            QTest::keyClick(sheet->search()->editor(), Qt::Key_Escape);
        } else {
            Pressable *target = sheet->rowFor(row);
            // The row is clicked only once it is laid out and visible, so the click lands on it.
            QTRY_VERIFY(!target->visibleRegion().isEmpty()); // laid out in the sheet
            QTest::mouseClick(target, Qt::LeftButton);
        }
        // settleUntil is used instead of QTRY for the deletion-order reason given with the helper.
        QVERIFY(settleUntil([&] { return !f->isOpen() && !sheetIn(w.root); }));
        setLang(QStringLiteral("fr"));
        QCOMPARE(got.size(), calls);
        if (calls) {
            QCOMPARE(got[0].has_value(), result != QLatin1String("<none>"));
            if (got[0])
                QCOMPARE(*got[0], result);
            // After a choice the field holds the reported value, or an empty string when the value
            // was cleared.
            QCOMPARE(f->value(), got[0].value_or(QString()));
        } else {
            // Dismissing the sheet makes no call and leaves the original "Ghana".
            QCOMPARE(f->value(), QStringLiteral("Ghana"));
        }
    }

    void sheetByKeyboard()
    {
        std::optional<QString> got;
        // allowAll is left at its default here, and the field starts empty, so the first sheet has
        // no clear row.
        auto *f = new CountryField(QString(), [&](const std::optional<QString> &v) { got = v; });
        Window w(f);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        f->setFocus(Qt::TabFocusReason);
        // Return on the focused field opens the sheet.
        QTest::keyClick(f, Qt::Key_Return);
        CountrySheet *sheet = sheetIn(w.root);
        QVERIFY(sheet);
        QWidget *search = sheet->search()->editor();
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClicks(search, QStringLiteral("dakar"));
        // "dakar" leaves Sénégal as the only row, and Return in the search picks it.
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(settleUntil([&] { return !f->isOpen(); }));
        QCOMPARE(got.value_or(QString()), QStringLiteral("Sénégal"));
        QTRY_VERIFY(f->hasFocus()); // the focus comes back to the field

        // Down walks from the search into the list; Enter picks the focused row.
        f->open();
        sheet = sheetIn(w.root);
        QTRY_VERIFY(sheet->search()->editor()->hasFocus());
        // The field now holds Sénégal, so the sheet has a clear row: the first Down reaches it,
        // the second reaches "Afrique du Sud", Up goes back, and Return there clears the value.
        QTest::keyClick(sheet->search()->editor(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), sheet->rowFor(QStringLiteral("Afrique du Sud")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), sheet->rowFor(QString(QChar(0))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(settleUntil([&] { return !f->isOpen(); }));
        QVERIFY(!got.has_value());
    }

    // --- Segmented -------------------------------------------------------------------------

    void segmentedPresses()
    {
        QList<QString> calls;
        // Each segment is given an icon name, a label and a value; the third has no icon.
        auto *seg = new Segmented<QString>(
            {{QStringLiteral("sun"), QStringLiteral("Clair"), QStringLiteral("light")},
             {QStringLiteral("moon"), QStringLiteral("Sombre"), QStringLiteral("dark")},
             {QString(), QStringLiteral("Système"), QStringLiteral("system")}},
            QStringLiteral("dark"), [&](const QString &v) { calls << v; });
        Window w(seg);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // The initial value "dark" selects the segment at index 1.
        QCOMPARE(seg->selectedIndex(), 1);
        QCOMPARE(QAccessible::queryAccessibleInterface(seg->segment(2))->text(QAccessible::Name),
                 QStringLiteral("Système"));
        // Pressing the segment that is already selected still reports its value.
        QTest::mouseClick(seg->segment(1), Qt::LeftButton); // the selected one calls too
        QTest::mouseClick(seg->segment(0), Qt::LeftButton);
        seg->segment(2)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(seg->segment(2), Qt::Key_Space);
        QCOMPARE(calls, (QList<QString>{"dark", "light", "system"}));
        QCOMPARE(seg->value(), QStringLiteral("system"));
        QCOMPARE(seg->selectedIndex(), 2);
        // setValue moves the selection without a callback, so calls stays at three.
        seg->setValue(QStringLiteral("light"));
        QCOMPARE(seg->selectedIndex(), 0);
        QCOMPARE(calls.size(), 3);
    }

    void segmentedExpandSharesEqually()
    {
        auto *seg = new Segmented<bool>({{QString(), QStringLiteral("Connexion"), false},
                                         {QString(), QStringLiteral("Créer un compte"), true}},
                                        false, {}, {.expand = true, .height = 44, .fontSize = 14});
        Window w(seg, 500);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QVERIFY(seg->width() > 400);
        // The two segments share the width equally, within 1 px of rounding.
        QVERIFY(qAbs(seg->segment(0)->width() - seg->segment(1)->width()) <= 1);
        QCOMPARE(seg->segment(0)->height(), 44);
    }

    // --- FieldBlock ------------------------------------------------------------------------

    void counter_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("min");  // -1: none
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warn");
        // The counter reads "n/max · min m" and warns only while n is below the minimum.
        QTest::newRow("below the minimum") << 9 << 10 << "9/150 · min 10" << true;
        QTest::newRow("at the minimum") << 10 << 10 << "10/150 · min 10" << false;
        // -1 leaves min unset, so the text has no minimum part.
        QTest::newRow("no minimum") << 0 << -1 << "0/150" << false;
    }
    void counter()
    {
        QFETCH(int, n);
        QFETCH(int, min);
        QFETCH(QString, text);
        QFETCH(bool, warn);
        FieldCounter k{.max = 150, .n = n};
        if (min >= 0)
            k.min = min;
        // The block is never shown; it owns the input it is given and frees it when it goes out of
        // scope.
        FieldBlock block(QStringLiteral("Titre"), new QorInput(), {.counter = k});
        QCOMPARE(block.counterText(), text);
        QCOMPARE(block.counterColor(), warn ? c().warnInk : c().faint);
    }

    void errorHidesHelp()
    {
        auto *block = new FieldBlock(QStringLiteral("Pseudo"), new QorInput(),
                                     {.help = QStringLiteral("3 caractères minimum."),
                                      .error = QStringLiteral("Pseudo déjà pris."),
                                      .note = QStringLiteral("facultatif")});
        Window w(block);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QVERIFY(block->showsError());
        QVERIFY(!block->showsHelp());
        // Label lines are found by their text among the block's Txt children.
        const auto lines = block->findChildren<Txt *>();
        const auto visible = [&](const QString &text) {
            for (Txt *t : lines)
                if (t->text() == text)
                    return t->isVisible();
            return false;
        };
        QVERIFY(visible(QStringLiteral("Pseudo déjà pris.")));
        QVERIFY(!visible(QStringLiteral("3 caractères minimum.")));
        // Clearing the error shows the help again, and the help becomes the editor's accessible
        // description.
        block->setError(QString());
        QVERIFY(!visible(QStringLiteral("Pseudo déjà pris.")));
        QVERIFY(visible(QStringLiteral("3 caractères minimum.")));
        // child() returns the widget the block was given, which here is the QorInput passed to the
        // constructor.
        auto *input = static_cast<QorInput *>(block->child());
        QCOMPARE(input->editor()->accessibleDescription(), QStringLiteral("3 caractères minimum."));
    }
};

QTEST_MAIN(TestInputs)
#include "tst_inputs.moc"
