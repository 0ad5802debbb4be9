/*
 * Builds a gallery page of the form input widgets, each held in a fixed visual state and laid out
 * in grids sized to the window width. inputsPage stacks a title, a KenteThin and five sections,
 * and passes one column count to the sections that use a grid. Each section builder creates fresh
 * widgets and forces their look through preview setters, setError or setEnabled rather than real
 * interaction. It then wraps each widget in a captioned cell and places the cells in a grid. The
 * tag and field sections cap the column count at two, and the segmented section lays out its own
 * single row.
 */
#include "inputs_page.h"

#include "gallery_parts.h"

#include "ui/inputs/country_field.h"
#include "ui/inputs/field_block.h"
#include "ui/inputs/qor_input.h"
#include "ui/inputs/segmented.h"
#include "ui/inputs/tag_input.h"
#include "ui/kit/kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Gallery {

namespace {
// Suggestions given to the TagInputs that offer them; "react" begins with the "re" typed into the
// focused tag cell, so that cell has an entry to show.
const QStringList kSuggested{"flutter", "php",   "laravel", "python", "javascript",
                             "react",   "node",  "sql",     "mobile-money", "career"};

// The order here has no effect; the states() table decides the display order.
enum class State { rest, hover, focused, error, disabled };

// Each state is paired with its caption in left-to-right cell order. A function-local static is
// built once on the first call and returned by reference, so the loops that use it don't copy it.
const QList<QPair<State, QString>> &states()
{
    static const QList<QPair<State, QString>> s{{State::rest, QStringLiteral("rest")},
                                                {State::hover, QStringLiteral("hover")},
                                                {State::focused, QStringLiteral("focused")},
                                                {State::error, QStringLiteral("error")},
                                                {State::disabled, QStringLiteral("disabled")}};
    return s;
}

// Small mono caption in the faint colour, with wrapping off so the caption stays on one line even
// in narrow cells.
Txt *note(const QString &text)
{
    auto *t = new Txt(text, mono(QColor(), 10.5), &QorColors::faint);
    t->setWrap(false);
    return t;
}

// A state's caption over its widget, the widget stretched to the cell's width.
QWidget *cell(QWidget *w, const QString &label)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(note(label));
    v->addWidget(w);
    // The trailing stretch keeps the caption and widget at the top, so cells in one grid row line
    // up when their widgets differ in height.
    v->addStretch();
    return box;
}

// Cells in a grid of `columns`, 20 apart.
QWidget *grid(const QList<QWidget *> &cells, int columns)
{
    // Cell i goes to row i / columns and column i % columns. For example, five cells in 3 columns
    // land at (0,0), (0,1), (0,2), (1,0) and (1,1). The columns value must be at least 1, and
    // callers pass 1, 3, 5 or the capped value.
    auto *box = new QWidget;
    auto *g = new QGridLayout(box);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(20);
    g->setVerticalSpacing(20);
    for (int i = 0; i < cells.size(); ++i)
        g->addWidget(cells[i], i / columns, i % columns);
    // Equal stretch gives every column the same width, even in a short last row.
    for (int c = 0; c < columns; ++c)
        g->setColumnStretch(c, 1);
    return box;
}

// All three properties are set for every state, so one call fully decides the look. For example,
// State::error turns error on, turns hover and focus off, and keeps the widget enabled, while
// State::disabled clears the error and preview and disables the widget.
void pin(QorInput *in, State s)
{
    in->setError(s == State::error);
    in->setPreviewState(s == State::hover, s == State::focused);
    in->setEnabled(s != State::disabled);
}

// make is called once per state because each widget can sit in only one cell. The returned list
// follows the order of states().
QList<QWidget *> inputStates(const std::function<QorInput *()> &make)
{
    QList<QWidget *> row;
    for (const auto &[state, label] : states()) {
        QorInput *in = make();
        pin(in, state);
        row << cell(in, label);
    }
    return row;
}

// Three single-line variants get one cell per state. The multi-line group differs: it starts with
// a separate mono input, then skips the hover state.
Section *textSection(int columns)
{
    auto *s = new Section(QStringLiteral("QorInput"), QStringLiteral("square-pen"));
    s->sub(QStringLiteral("One line · hint"));
    s->add(grid(inputStates([] {
        return new QorInput({.hint = QStringLiteral("Ex : Comment intégrer Mobile Money ?")});
    }), columns));
    s->sub(QStringLiteral("One line · text, search icon"));
    s->add(grid(inputStates([] {
        auto *in = new QorInput({.hint = QStringLiteral("Rechercher une question…"),
                                 .action = InputAction::search,
                                 .icon = QStringLiteral("search")});
        in->setText(QStringLiteral("paiement mobile"));
        return in;
    }), columns));
    s->sub(QStringLiteral("Obscured · eye suffix (IconBtn 40 / 16)"));
    s->add(grid(inputStates([] {
        auto *in = new QorInput(
            {.obscure = true,
             .suffix = new IconBtn(QStringLiteral("eye"), QStringLiteral("Afficher le mot de passe"),
                                   [] {}, IconBtnOpts{.box = 40, .size = 16}),
             .autofill = {QStringLiteral("password")}});
        in->setText(QStringLiteral("motdepasse1"));
        return in;
    }), columns));
    s->sub(QStringLiteral("Mono · multi-line 3 to 6"));
    QList<QWidget *> multi;
    {
        auto *mono = new QorInput({.mono = true});
        mono->setText(QStringLiteral("git clone https://example.org/repo.git -> main != dev"));
        multi << cell(mono, QStringLiteral("mono 14"));
        // The result is five cells: "mono 14", then the rest, focused, error and disabled states.
        for (const auto &[state, label] : states()) {
            if (state == State::hover)
                continue;
            auto *in = new QorInput({.hint = QStringLiteral("Un commentaire bref et précis…"),
                                     .minLines = 3, .maxLines = 6});
            // The rest cell is left empty so its hint shows; every other state gets two lines of
            // text to show the multi-line height.
            if (state != State::rest)
                in->setText(QStringLiteral("Merci ! J’ai le même souci avec l’API de paiement.\n"
                                           "As-tu essayé le mode bac à sable ?"));
            pin(in, state);
            multi << cell(in, QStringLiteral("3–6 lines · ") + label);
        }
    }
    s->add(grid(multi, columns));
    return s;
}

// Every cell passes 5 as the fourth argument, except the disabled one, which passes 12. The "full
// (5/5)" cell is given exactly five tags.
Section *tagSection(int columns)
{
    auto *s = new Section(QStringLiteral("TagInput"), QStringLiteral("braces"));
    QList<QWidget *> cells;
    cells << cell(new TagInput(QStringLiteral("Tags"), {}, {}, 5, kSuggested),
                  QStringLiteral("empty · suggestions"));
    auto *typing = new TagInput(QStringLiteral("Tags"), {"node-js", "api"}, {}, 5, kSuggested,
                                QStringLiteral("5 tags maximum. Entrée ou virgule pour valider."));
    typing->field()->insert(QStringLiteral("re")); // as if typed: the suggestions narrow
    // Keeps the typing cell in its focused look without real keyboard focus.
    typing->setPreviewFocused(true);
    cells << cell(typing, QStringLiteral("focused · typing “re”"));
    cells << cell(new TagInput(QStringLiteral("Stack technique"),
                               {"flutter", "php", "laravel", "python", "react"}, {}, 5, kSuggested),
                  QStringLiteral("full (5/5)"));
    auto *disabled = new TagInput(QStringLiteral("Langues parlées"), {"français", "wolof"}, {}, 12);
    disabled->setEnabled(false);
    cells << cell(disabled, QStringLiteral("disabled · no suggestions"));
    // The grid is capped at two columns, so 5 columns at a large width become 2, and a one-column
    // page stays at 1.
    s->add(grid(cells, qMin(columns, 2)));
    return s;
}

Section *countrySection(int columns)
{
    auto *s = new Section(QStringLiteral("CountryField"), QStringLiteral("globe"));
    QList<QWidget *> cells;
    // Covers an empty value, a named country, "ALL" with the third constructor flag set, a value
    // not in the list, and a disabled field.
    cells << cell(new CountryField(QString(), {}, false), QStringLiteral("rest · no value"));
    auto *hover = new CountryField(QStringLiteral("Côte d’Ivoire"), {}, false);
    hover->setPreviewState(true, false, false);
    cells << cell(hover, QStringLiteral("hover · country"));
    auto *focused = new CountryField(QStringLiteral("ALL"), {}, true);
    focused->setPreviewState(false, false, true);
    cells << cell(focused, QStringLiteral("focused (keyboard) · ALL"));
    cells << cell(new CountryField(QStringLiteral("Atlantis"), {}, false,
                                   QStringLiteral("Filtrer par pays")),
                  QStringLiteral("unknown value, as typed"));
    auto *disabled = new CountryField(QStringLiteral("Sénégal"), {}, false);
    disabled->setEnabled(false);
    cells << cell(disabled, QStringLiteral("disabled"));
    s->add(grid(cells, columns));
    return s;
}

// Takes no column count. The three small controls share one row with a trailing stretch, so each
// keeps its natural width, and the login control sits alone above them.
Section *segmentedSection()
{
    auto *s = new Section(QStringLiteral("Segmented"), QStringLiteral("monitor"));
    auto *login = new Segmented<bool>({{QString(), QStringLiteral("Connexion"), false},
                                       {QString(), QStringLiteral("Créer un compte"), true}},
                                      false, {}, {.expand = true, .height = 40, .fontSize = 14});
    s->add(cell(login, QStringLiteral("expand · height 40 · 14")));
    auto *theme = new Segmented<QString>(
        {{QStringLiteral("sun"), QStringLiteral("Clair"), QStringLiteral("light")},
         {QStringLiteral("moon"), QStringLiteral("Sombre"), QStringLiteral("dark")},
         {QStringLiteral("monitor"), QStringLiteral("Système"), QStringLiteral("system")}},
        QStringLiteral("dark"), {});
    // Only the third segment, "Système", gets the preview state, while "Sombre" remains the
    // selected value.
    theme->segment(2)->setPreviewState(true, false, false);
    auto *lang = new Segmented<QString>({{QString(), QStringLiteral("Français"), QStringLiteral("fr")},
                                         {QString(), QStringLiteral("English"), QStringLiteral("en")}},
                                        QStringLiteral("fr"), {});
    lang->segment(1)->setPreviewState(false, false, true);
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(24);
    h->addWidget(cell(theme, QStringLiteral("icons · “Système” hovered")));
    h->addWidget(cell(lang, QStringLiteral("“English” keyboard focus")));
    h->addWidget(cell(new Segmented<bool>({{QString(), QStringLiteral("Écrire"), false},
                                           {QString(), QStringLiteral("Aperçu"), true}},
                                          true, {}, {.height = 34}),
                      QStringLiteral("height 34")));
    h->addStretch();
    s->add(row);
    return s;
}

// FieldBlocks go into the grid directly, without cell(), because each one carries its own label.
// The counter values are passed in as numbers and are not measured from the text.
Section *fieldSection(int columns)
{
    auto *s = new Section(QStringLiteral("FieldBlock"), QStringLiteral("file-text"));
    QList<QWidget *> cells;
    auto *title = new QorInput({.hint = QStringLiteral("Ex : Comment intégrer Mobile Money ?")});
    title->setText(QStringLiteral("Flutter web"));
    cells << new FieldBlock(QStringLiteral("Titre"), title,
                            {.help = QStringLiteral("Résume le problème en une phrase."),
                             .counter = FieldCounter{.max = 150, .min = 10, .n = 9}});
    auto *title2 = new QorInput();
    title2->setText(QStringLiteral("Flutter web!"));
    cells << new FieldBlock(QStringLiteral("Titre"), title2,
                            {.help = QStringLiteral("Résume le problème en une phrase."),
                             .counter = FieldCounter{.max = 150, .min = 10, .n = 12}});
    // The input is marked in error and the block is given an error message, so both the field and
    // its message show the error.
    auto *user = new QorInput({.error = true});
    user->setText(QStringLiteral("ab"));
    cells << new FieldBlock(QStringLiteral("Pseudo"), user,
                            {.help = QStringLiteral("Lettres, chiffres, _ . - ; 3 caractères minimum."),
                             .error = QStringLiteral("3 caractères minimum.")});
    cells << new FieldBlock(QStringLiteral("Nom complet"), new QorInput(),
                            {.note = QStringLiteral("facultatif")});
    cells << new FieldBlock(QStringLiteral("Pays"), new CountryField(QString(), {}, false),
                            {.help = QStringLiteral("Choisis ton pays dans la liste des 54 pays d’Afrique."),
                             .note = QStringLiteral("facultatif")});
    auto *bio = new QorInput({.minLines = 3, .maxLines = 6, .maxLength = 300});
    bio->setText(QStringLiteral("Développeuse Flutter à Dakar."));
    cells << new FieldBlock(QStringLiteral("Bio"), bio,
                            {.counter = FieldCounter{.max = 300, .n = 29}});
    s->add(grid(cells, qMin(columns, 2)));
    return s;
}
} // namespace

// With a width the small-size check accepts, side margins are 24, otherwise 16. The grid uses 5
// columns at large widths, 3 at small ones and 1 below that.
QWidget *inputsPage(int width)
{
    auto *page = new QWidget;
    // Filling the background lets a grab of the page in PNG mode paint the palette colour instead
    // of leaving the page transparent.
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    const int side = isSmWidth(width) ? 24 : 16;
    column->setContentsMargins(side, 24, side, 32);
    column->setSpacing(24);
    // The title names the theme and the width, so a saved picture identifies itself.
    column->addWidget(new Txt(QStringLiteral("Form inputs · %1 · %2 px")
                                  .arg(c(page).dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                  .arg(width),
                              display(QColor(), 24), &QorColors::ink));
    column->addWidget(new KenteThin);
    const int columns = isLgWidth(width) ? 5 : (isSmWidth(width) ? 3 : 1);
    for (QWidget *section : QList<QWidget *>{textSection(columns), tagSection(columns),
                                             countrySection(columns), segmentedSection(),
                                             fieldSection(columns)})
        column->addWidget(maxW(section));
    // The final stretch keeps the sections at the top when the page is taller than its content.
    column->addStretch();
    return page;
}

} // namespace Gallery
