#pragma once

#include "ui/kit/pressable.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QorInput;
class QScrollArea;
class QVBoxLayout;
class SheetHandle;

// The value of the "everyone / international" choice of listings.
inline const QString kCountryAll = QStringLiteral("ALL");

// The country picker of the forms: a box (44 high, radius 10, input fill, light-blue border
// under the mouse) showing the value's flag (the globe for "ALL") and display name, or the
// hint in faint, and a chevron. Pressing it opens CountrySheet; a choice calls onChanged with
// the country's French name, "ALL", or none when the country was cleared. Closing the sheet
// without a choice calls nothing. A value outside the catalogue shows as typed, without a flag.
class CountryField : public Pressable
{
    Q_OBJECT
public:
    CountryField(const QString &value, std::function<void(const std::optional<QString> &)> onChanged,
                 bool allowAll = false, const QString &hint = QString(), QWidget *parent = nullptr);

    QString value() const { return m_value; }
    // Shows a value changed from outside (no onChanged).
    void setValue(const QString &value);
    bool allowAll() const { return m_allowAll; }
    // The text shown in the box and whether it is the hint.
    QString shownText() const;
    bool showsHint() const { return m_value.isEmpty(); }
    // The mark before the text: "flag", "globe" or "" (tests).
    QString markKind() const;
    // Opens the sheet (what a press does).
    void open();
    bool isOpen() const { return m_open; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter &p) override;

private:
    QCoro::Task<> pick(QString value, bool allowAll);
    void picked(const std::optional<QString> &choice);
    qreal fontSize() const;

    QString m_value;
    std::function<void(const std::optional<QString> &)> m_onChanged;
    bool m_allowAll;
    QString m_hint;
    bool m_open = false;
};

// The sheet CountryField opens: a title, a search field folding accents and apostrophes
// (normText) over the countries' names and capitals in the interface language, and the list:
// "open to everyone" when allowed and not searching, "clear" when there is a value and not
// searching, then the matching countries (sorted by their folded name), or a line saying none
// matches. The current value is marked. A row closes the sheet with its value: a French name,
// "ALL", or the NUL text meaning "clear". Esc or a click outside closes it with nothing.
class CountrySheet : public QWidget
{
    Q_OBJECT
public:
    // The text a sheet closes with to clear the country.
    static QString clearValue() { return QString(QChar(0)); }
    static constexpr qreal kHeightFactor = 0.78;

    CountrySheet(const QString &value, bool allowAll, const SheetHandle &handle,
                 QWidget *parent = nullptr);

    QorInput *search() const { return m_search; }
    // The rows shown now, in order: their accessible label and the value each returns.
    struct Row
    {
        QString label;
        QString value;
        bool selected = false;
    };
    QList<Row> rows() const;
    // The row widget returning `value` (tests, keyboard), null when not shown.
    Pressable *rowFor(const QString &value) const;
    bool showsNoMatch() const;

    // Rebuilds the list for a search text.
    void filter(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(const QString &value);
    void addRow(const QString &mark, bool flag, const QString &label, const QString &value,
                bool selected);
    void moveFocus(QWidget *from, int step);

    QString m_value;
    bool m_allowAll;
    std::function<void(const QString &)> m_close;
    QorInput *m_search;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QList<QPointer<Pressable>> m_rowWidgets;
    QList<Row> m_rowData;
    QWidget *m_none = nullptr;
};
