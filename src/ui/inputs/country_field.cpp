/*
 * Provides a country picker: a field that paints the chosen country with its flag, or a globe for
 * the all-countries choice, and opens a sheet listing countries when tapped. open() guards against
 * a second sheet with m_open, and pick() awaits the sheet and hands its result to picked(), which
 * updates the value and calls onChanged. The sheet rebuilds its rows on every keystroke through
 * filter(), keeping each row widget and its Row data at the same index, which rowFor() and
 * moveFocus() rely on. Arrow keys move focus between the search field and the rows through the
 * sheet's event filter.
 */
#include "ui/inputs/country_field.h"

#include "core/countries.h"
#include "core/l10n.h"
#include "ui/inputs/input_frame.h"
#include "ui/inputs/qor_input.h"
#include "ui/kit/flag.h"
#include "ui/kit/icon.h"
#include "ui/kit/layout.h"
#include "ui/kit/sheet.h"
#include "ui/kit/text.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kFieldHeight = 44;
constexpr int kPadX = 14;
constexpr int kMark = 16;
constexpr int kMarkGap = 10;
constexpr int kChevron = 16;
constexpr int kRowHeight = 48;

QString allLong()
{
    return t(QStringLiteral("ctry.all.long"));
}

// One choice of the sheet: [mark]  name  [✓]; brand tint when selected, alternate surface
// under the mouse; radius 10.
class CountryRow : public Pressable
{
public:
    // `mark` is an icon name, or an ISO code when `flag`.
    CountryRow(const QString &mark, bool flag, const QString &label, bool selected,
               std::function<void()> onTap, QWidget *parent = nullptr)
        : Pressable(parent), m_mark(mark), m_flag(flag), m_label(label), m_selected(selected)
    {
        setRadius(10);
        setSemanticLabel(label);
        setMinimumHeight(kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setOnTap(std::move(onTap));
    }

    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(240, kRowHeight); }
    QSize minimumSizeHint() const override { return QSize(120, kRowHeight); }

protected:
    void paintContent(QPainter &p) override
    {
        const QorColors &col = c(this);
        // A selected row keeps its brand tint even under the mouse; with neither state nothing is
        // filled.
        QColor fill = Qt::transparent;
        if (m_selected)
            fill = withAlpha(InputLook::focusBorder(), 0.12);
        else if (hovered())
            fill = col.surfaceAlt;
        if (fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        qreal x = 12;
        const qreal mid = height() / 2.0;
        // Flags are drawn 27 x 18 (height 18 at 3:2) and icons 20 x 20; either way the label
        // starts 12 px after the mark.
        if (m_flag) {
            const qreal h = 18;
            paintFlag(p, QRectF(x, mid - h / 2, h * 1.5, h), m_mark);
            x += h * 1.5;
        } else {
            // Only the globe icon takes the brand colour; other icons, such as the clear row's x,
            // are faint.
            const QColor ink = m_mark == QLatin1String("globe") ? col.brandInk : col.faint;
            paintIcon(p, QRectF(x, mid - 10, 20, 20), m_mark, 20, ink);
            x += 20;
        }
        x += 12;
        qreal right = width() - 12;
        // The check and its 8 px gap are taken off the label's width, so a long name stops short
        // of the mark.
        if (m_selected) {
            paintIcon(p, QRectF(right - 16, mid - 8, 16, 16), QStringLiteral("check"), 16,
                      col.brandInk);
            right -= 16 + 8;
        }
        paintLine(p, QRectF(x, 0, right - x, height()), m_label,
                  sans(15, {.w = m_selected ? 600 : 400}), col.ink);
    }

private:
    QString m_mark;
    bool m_flag;
    QString m_label;
    bool m_selected;
};
} // namespace

// ---------------------------------------------------------------------------------------------

CountryField::CountryField(const QString &value,
                           std::function<void(const std::optional<QString> &)> onChanged,
                           bool allowAll, const QString &hint, QWidget *parent)
    : Pressable(parent), m_value(value), m_onChanged(std::move(onChanged)), m_allowAll(allowAll),
      m_hint(hint)
{
    setRadius(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Screen readers get the hint, or the default prompt, as the label and the shown country as
    // the description, which is empty when nothing is chosen.
    setSemanticLabel(hint.isEmpty() ? t(QStringLiteral("ctry.choose")) : hint);
    setAccessibleDescription(m_value.isEmpty() ? QString() : shownText());
    setOnTap([this] { open(); });
    onBreakpoint(this, [this] {
        updateGeometry();
        update();
    });
}

void CountryField::setValue(const QString &value)
{
    // An unchanged value returns early, so no repaint or description update follows.
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(m_value.isEmpty() ? QString() : shownText());
    update();
}

QString CountryField::shownText() const
{
    // Precedence: the all-countries value, then the country name for any other value, then the
    // hint, then the default prompt.
    if (m_value == kCountryAll)
        return allLong();
    if (!m_value.isEmpty())
        return countryName(m_value);
    return m_hint.isEmpty() ? t(QStringLiteral("ctry.choose")) : m_hint;
}

QString CountryField::markKind() const
{
    if (m_value == kCountryAll)
        return QStringLiteral("globe");
    // A flag is shown only when the value resolves to a known country; paintContent() dereferences
    // findCountry() only in that case.
    if (!m_value.isEmpty() && findCountry(m_value))
        return QStringLiteral("flag");
    return QString();
}

qreal CountryField::fontSize() const
{
    return isMd(this) ? 15 : 16;
}

QSize CountryField::sizeHint() const
{
    return QSize(300, kFieldHeight);
}

QSize CountryField::minimumSizeHint() const
{
    // Leaves room for the padding, a mark with its gap, 48 px of text and the chevron: 28 + 16 +
    // 10 + 48 + 16 = 118.
    return QSize(2 * kPadX + kMark + kMarkGap + 48 + kChevron, kFieldHeight);
}

// Sketch:  ╭───────────────────────────────╮
//          │ [flag]  Côte d’Ivoire       ⌄ │   radius 10, light-blue border under the mouse
//          ╰───────────────────────────────╯
void CountryField::paintContent(QPainter &p)
{
    const QorColors &col = c(this);
    const bool enabled = isEnabled();
    InputLook::paintBox(p, rect(), enabled ? col.inputFill : col.surfaceAlt,
                        hovered() ? InputLook::hoverBorder()
                                  : (enabled ? col.borderStrong : col.border));
    const qreal mid = height() / 2.0;
    qreal x = kPadX;
    const QString mark = markKind();
    if (mark == QLatin1String("globe")) {
        paintIcon(p, QRectF(x, mid - kMark / 2.0, kMark, kMark), QStringLiteral("globe"), kMark,
                  col.brandInk);
        x += kMark + kMarkGap;
    } else if (mark == QLatin1String("flag")) {
        const QString code = findCountry(m_value)->code;
        paintFlag(p, QRectF(x, mid - kMark / 2.0, kMark * 1.5, kMark), code);
        x += kMark * 1.5 + kMarkGap;
    }
    // For a 300 px field the chevron starts at 270; with a flag the text starts at 14 + 24 + 10 =
    // 48 and is 270 − 8 − 48 = 214 wide.
    const qreal chevronX = width() - kPadX - kChevron;
    paintIcon(p, QRectF(chevronX, mid - kChevron / 2.0, kChevron, kChevron),
              QStringLiteral("chevron-down"), kChevron, col.faint);
    // Placeholder text (no value) and a disabled field are both drawn in the faint colour.
    const QColor ink = m_value.isEmpty() || !enabled ? col.faint : col.ink;
    paintLine(p, QRectF(x, 0, chevronX - 8 - x, height()), shownText(), sans(fontSize()), ink);
}

void CountryField::open()
{
    // m_open stays true until picked() runs, so taps while the sheet is up are ignored.
    if (m_open || !isInteractive())
        return;
    m_open = true;
    pick(m_value, m_allowAll); // runs on by itself; the result comes back through picked()
}

QCoro::Task<> CountryField::pick(QString value, bool allowAll)
{
    // The field may be deleted while the sheet is open; the guard then drops the result, leaving
    // nothing to reset.
    QPointer<CountryField> self(this);
    const std::optional<QString> choice = co_await showSheet<QString>(
        this,
        [value, allowAll](SheetHandle handle) -> QWidget * {
            return new CountrySheet(value, allowAll, handle);
        },
        SheetOpts{.heightFactor = CountrySheet::kHeightFactor});
    if (self)
        self->picked(choice);
}

void CountryField::picked(const std::optional<QString> &choice)
{
    // Cleared before the dismiss check so that a dismissed sheet can be opened again.
    m_open = false;
    if (!choice)
        return; // dismissed
    std::optional<QString> value;
    // The clear row maps to no value: the field becomes empty and onChanged receives none, while a
    // dismissal calls nothing at all.
    if (*choice != CountrySheet::clearValue())
        value = *choice;
    setValue(value.value_or(QString()));
    if (m_onChanged)
        m_onChanged(value);
}

// ---------------------------------------------------------------------------------------------

CountrySheet::CountrySheet(const QString &value, bool allowAll, const SheetHandle &handle,
                           QWidget *parent)
    : QWidget(parent), m_value(value), m_allowAll(allowAll),
      m_close([handle](const QString &v) { handle.close(v); })
{
    setObjectName(QStringLiteral("CountrySheet"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 20, 16, 16);
    column->setSpacing(0);
    // One line, so the sheet's height is the window's share and not the content's.
    auto *title = new Txt(t(QStringLiteral("ctry.choose")), display(QColor(), 20), &QorColors::ink);
    title->setWrap(false);
    column->addWidget(title);
    column->addSpacing(12);
    // Every edit rebuilds the list through filter(). Enter with a query that normalises to empty
    // does nothing; otherwise it chooses the first country row in the filtered order.
    m_search = new QorInput(QorInputOpts{
        .hint = t(QStringLiteral("ctry.search")),
        .autofocus = true,
        .action = InputAction::search,
        .onChanged = [this](const QString &text) { filter(text); },
        .onSubmitted =
            [this](const QString &text) {
                // Enter picks the first country found.
                if (normText(text).isEmpty())
                    return;
                // The all and clear rows are skipped; they exist only for an empty query anyway,
                // so this is the first matching country.
                for (const Row &row : std::as_const(m_rowData))
                    if (row.value != kCountryAll && row.value != clearValue())
                        return choose(row.value);
            },
        .icon = QStringLiteral("search"),
    });
    // The editor's key presses reach eventFilter(), where Up and Down move focus into the list.
    m_search->editor()->installEventFilter(this);
    column->addWidget(m_search);
    column->addSpacing(8);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(kRowHeight * 2);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The trailing stretch keeps rows packed at the top; rows are inserted before it at count() −
    // 1.
    m_rows->addStretch();
    m_scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // after setWidget, which turns it on
    column->addWidget(m_scroll, 1);
    filter(QString());
}

void CountrySheet::addRow(const QString &mark, bool flag, const QString &label,
                          const QString &value, bool selected)
{
    auto *row = new CountryRow(mark, flag, label, selected, [this, value] { choose(value); });
    row->installEventFilter(this);
    // Widget and Row data are appended together, so index i refers to the same row in both lists.
    m_rows->insertWidget(m_rows->count() - 1, row);
    m_rowWidgets << row;
    m_rowData << Row{label, value, selected};
}

void CountrySheet::filter(const QString &text)
{
    for (const QPointer<Pressable> &row : std::as_const(m_rowWidgets)) {
        if (row) {
            // Hidden at once so it leaves the view immediately; the widget itself is freed on a
            // later turn of the event loop.
            row->hide();
            row->deleteLater();
        }
    }
    m_rowWidgets.clear();
    m_rowData.clear();
    delete m_none;
    m_none = nullptr;

    const QString query = normText(text);
    const std::optional<Country> current = findCountry(m_value);
    // The all-countries row appears only when allowed and the query is empty; the clear row
    // appears only when the query is empty and a value is set.
    if (m_allowAll && query.isEmpty())
        addRow(QStringLiteral("globe"), false, allLong(), kCountryAll, m_value == kCountryAll);
    if (query.isEmpty() && !m_value.isEmpty())
        addRow(QStringLiteral("x"), false, t(QStringLiteral("ctry.clear")), clearValue(), false);
    int found = 0;
    for (const Country &country : sortedCountries()) {
        // A country matches when the normalised query occurs in its normalised name or capital; an
        // empty query matches every country.
        if (!query.isEmpty() && !normText(country.name()).contains(query)
            && !normText(country.capital()).contains(query))
            continue;
        ++found;
        // The row's value, and so what choose() and the field receive, is country.nameFr, while
        // the selected mark compares ISO codes.
        addRow(country.code, true, country.name(), country.nameFr,
               current && current->code == country.code);
    }
    // found counts only country rows, so the no-match text shows whenever no country matches,
    // whatever other rows exist.
    if (found == 0) {
        auto *none = new Txt(t(QStringLiteral("ctry.none")), sans(14), &QorColors::faint);
        m_none = new QWidget;
        auto *pad = new QVBoxLayout(m_none);
        pad->setContentsMargins(24, 24, 24, 24);
        pad->addWidget(none);
        m_rows->insertWidget(m_rows->count() - 1, m_none);
    }
    // Each rebuild starts at the top of the list.
    m_scroll->verticalScrollBar()->setValue(0);
}

QList<CountrySheet::Row> CountrySheet::rows() const
{
    return m_rowData;
}

Pressable *CountrySheet::rowFor(const QString &value) const
{
    // Looks the value up by index in m_rowData; the result is null when no row has that value or
    // its widget is already gone.
    for (int i = 0; i < m_rowData.size(); ++i)
        if (m_rowData[i].value == value)
            return m_rowWidgets.value(i);
    return nullptr;
}

bool CountrySheet::showsNoMatch() const
{
    return m_none != nullptr;
}

void CountrySheet::choose(const QString &value)
{
    if (m_close)
        m_close(value);
}

void CountrySheet::moveFocus(QWidget *from, int step)
{
    // Focus from outside the rows (the search field passes nullptr) counts as index −1. Down then
    // goes to row 0, Up from row 0 gives −1 and returns to the search field, and Down past the
    // last row does nothing.
    int at = -1;
    for (int i = 0; i < m_rowWidgets.size(); ++i)
        if (m_rowWidgets[i] == from)
            at = i;
    const int next = at + step;
    if (next < 0) {
        m_search->editor()->setFocus(Qt::BacktabFocusReason);
        return;
    }
    if (next < m_rowWidgets.size() && m_rowWidgets[next])
        m_rowWidgets[next]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool CountrySheet::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::KeyPress) {
        // Up and Down walk the list, from the search field into it and back.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            moveFocus(w == m_search->editor() ? nullptr : w, key == Qt::Key_Down ? 1 : -1);
            // Arrow presses are consumed so neither the editor nor a row also handles them.
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && w && w != m_search->editor()) {
        // A row that takes focus, by keys or otherwise, is scrolled into view with no margin.
        m_scroll->ensureWidgetVisible(w, 0, 0);
    }
    return QWidget::eventFilter(watched, event);
}
