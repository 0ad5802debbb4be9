/*
 * Turns the table interface's query parameters (select, filters, order, limit and offset) into
 * SelectItem, Filter and OrderTerm values resolved against the table catalog, and turns those
 * values into SQL fragments with ? placeholders. The parse functions throw RestError for anything
 * outside the served subset, naming what is served. The SQL builders append their bind values to a
 * shared list in the order their placeholders appear in the text, so a caller must call them in
 * the same order as it joins their fragments. Table and column names written into the SQL come
 * from catalog entries, while the answer's key names are bound as values. Embeds recurse through
 * parseItems and rowJsonSql.
 */
#include "rest/rest_query.h"

#include "core/clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// Each item passes two arguments to json_object (its key and its value), so 50 items use 100 of
// them.
constexpr int kMaxSelectItems = 50; // json_object takes at most 127 arguments
// The top level is depth 0, and an embed is refused once depth reaches 3, so embeds nest at most
// three levels.
constexpr int kMaxEmbedDepth = 3;

const QString &kServed()
{
    // A function-local static, built once on first use and shared by every refusal as its hint.
    static const QString text = QStringLiteral(
        "This server answers select (columns, alias:column, alias:table!fk(columns)), the filters "
        "eq, lt and is.null, order=column.asc|desc[.nullsfirst|.nullslast], limit and offset.");
    return text;
}

[[noreturn]] void parseFailure(const QString &what, const QString &text, const QString &details)
{
    // The message puts the parameter name and the raw text between literal double quotes; details
    // explains what went wrong.
    throw RestError(400, QStringLiteral("PGRST100"),
                    QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(what, text),
                    details, kServed());
}

[[noreturn]] void unknownColumn(const TableSpec &table, const QString &name)
{
    throw RestError(400, QStringLiteral("42703"),
                    QStringLiteral("column %1.%2 does not exist").arg(table.name, name));
}

bool plainIdentifier(const QString &name)
{
    // Only unquoted identifier syntax; callers strip one pair of quotes first, so a quoted name
    // with a blank or a dash is still refused.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Drops blanks outside double quotes, as the official clients do before sending.
QString compact(const QString &text)
{
    QString out;
    bool quoted = false;
    for (const QChar c : text) {
        // A quote flips the state and is itself kept, so `a, "b c"` becomes `a,"b c"`.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c.isSpace() && !quoted)
            continue;
        out += c;
    }
    return out;
}

QString unquote(const QString &name)
{
    // Removes one pair of enclosing quotes; any other text, a lone quote included, is returned as
    // it is.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2);
    return name;
}

// Splits on the commas outside parentheses and quotes; nullopt when they do not balance.
std::optional<QStringList> splitTop(const QString &text)
{
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    // Example: `a,b(c,d),e` gives `a`, `b(c,d)` and `e`; empty text gives one empty part, and a
    // trailing comma gives a trailing empty part, both of which parseItems refuses.
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted) {
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && --depth < 0)
                return std::nullopt;
            else if (c == QLatin1Char(',') && depth == 0) {
                parts.append(current);
                current.clear();
                continue;
            }
        }
        current += c;
    }
    // An unclosed parenthesis or quote at the end fails here, while a stray `)` already failed in
    // the loop.
    if (depth != 0 || quoted)
        return std::nullopt;
    parts.append(current);
    return parts;
}

// "alias:rest" → (alias, rest); a "::" cast is not an alias.
QPair<QString, QString> splitAlias(const QString &item)
{
    // Scans only up to the first `(` or `!`, so a colon inside an embed's own column list is never
    // taken as this item's alias: `writer:profiles!author_id(name)` gives ("writer",
    // "profiles!author_id(name)"), and `id::text` gives no alias. With no alias, the first value
    // is a null QString, which callers test with isNull.
    for (qsizetype i = 0; i < item.size(); ++i) {
        if (item[i] == QLatin1Char(':')) {
            if (i + 1 < item.size() && item[i + 1] == QLatin1Char(':'))
                return {QString(), item};
            return {item.left(i), item.mid(i + 1)};
        }
        if (item[i] == QLatin1Char('(') || item[i] == QLatin1Char('!'))
            break;
    }
    return {QString(), item};
}

const RelationSpec &findRelation(const TableSpec &table, const QString &name, const QString &hint)
{
    QList<const RelationSpec *> found;
    // A relation matches by the target table's name or by its own foreign-key column, and a hint,
    // when given, must equal that column, the constraint name or the target key.
    for (const RelationSpec &r : table.relations) {
        if (r.target != name && r.column != name)
            continue;
        if (!hint.isEmpty() && hint != r.column && hint != r.constraint && hint != r.targetKey)
            continue;
        found.append(&r);
    }
    // The reference points into table.relations and is kept as a pointer in the SelectItem built
    // from it.
    if (found.size() == 1)
        return *found.first();
    if (found.size() > 1) {
        QJsonArray details;
        QStringList choices;
        for (const RelationSpec *r : found) {
            details.append(QJsonObject{
                {QStringLiteral("cardinality"), QStringLiteral("many-to-one")},
                {QStringLiteral("embedding"), QStringLiteral("%1 with %2").arg(table.name, r->target)},
                {QStringLiteral("relationship"),
                 QStringLiteral("%1 using %2(%3) and %4(%5)")
                     .arg(r->constraint, table.name, r->column, r->target, r->targetKey)}});
            // Each suggestion is `name!column`, since the column is one of the hints the filter
            // above accepts.
            choices.append(QStringLiteral("'%1!%2'").arg(name, r->column));
        }
        throw RestError(300, QStringLiteral("PGRST201"),
                        QStringLiteral("Could not embed because more than one relationship was "
                                       "found for '%1' and '%2'")
                            .arg(table.name, name),
                        details,
                        QStringLiteral("Try changing '%1' to one of the following: %2. Find the "
                                       "desired relationship in the 'details' key.")
                            .arg(name, choices.join(QStringLiteral(", "))));
    }
    // A table pointing back at this one would be a one-to-many embed: known, but not served.
    if (const TableSpec *other = TableCatalog::find(name)) {
        for (const RelationSpec &r : other->relations) {
            if (r.target == table.name)
                throw RestError(400, QStringLiteral("PGRST100"),
                                QStringLiteral("Embedding '%1' into '%2' (one-to-many) is not "
                                               "supported by this server")
                                    .arg(name, table.name),
                                QJsonValue::Null, kServed());
        }
    }
    // Reached when no relation matches in either direction.
    throw RestError(400, QStringLiteral("PGRST200"),
                    QStringLiteral("Could not find a relationship between '%1' and '%2' in the "
                                   "schema cache")
                        .arg(table.name, name),
                    QJsonValue::Null, QJsonValue::Null);
}

// depth counts the embeds around this list, and whole is the caller's unchanged text, quoted in
// every error.
QList<RestQuery::SelectItem> parseItems(const TableSpec &table, const QString &text, int depth,
                                        const QString &whole)
{
    using RestQuery::SelectItem;
    QList<SelectItem> items;
    const auto parts = splitTop(text);
    if (!parts)
        parseFailure(QStringLiteral("select"), whole, QStringLiteral("unbalanced parentheses"));
    if (parts->size() > kMaxSelectItems)
        parseFailure(QStringLiteral("select"), whole,
                     QStringLiteral("at most %1 items per column list").arg(kMaxSelectItems));
    for (const QString &part : *parts) {
        if (part.isEmpty())
            parseFailure(QStringLiteral("select"), whole, QStringLiteral("empty column name"));
        if (part == QLatin1String("*")) {
            // `*` expands to every catalog column, in catalog order, each keyed by its own name.
            for (const ColumnSpec &c : table.columns)
                items.append(SelectItem{c.name, &c, nullptr, nullptr, {}});
            continue;
        }
        if (part.startsWith(QLatin1String("...")))
            parseFailure(QStringLiteral("select"), whole,
                         QStringLiteral("spread embeds are not supported"));
        const auto [alias, rest] = splitAlias(part);
        // An alias is checked after one pair of quotes is removed, and the unquoted form becomes
        // the answer's key.
        if (!alias.isNull() && !plainIdentifier(unquote(alias)))
            parseFailure(QStringLiteral("select"), whole,
                         QStringLiteral("'%1' is not a valid alias").arg(alias));
        const qsizetype open = rest.indexOf(QLatin1Char('('));
        if (open < 0) {
            // Only `::` and `->` are looked for, since `:` alone was already taken as the alias
            // separator.
            if (rest.contains(QLatin1String("::")) || rest.contains(QLatin1String("->")))
                parseFailure(QStringLiteral("select"), whole,
                             QStringLiteral("casts and JSON paths are not supported"));
            const QString name = unquote(rest);
            if (!plainIdentifier(name))
                parseFailure(QStringLiteral("select"), whole,
                             QStringLiteral("'%1' is not a column name").arg(rest));
            const ColumnSpec *c = table.column(name);
            if (!c)
                unknownColumn(table, name);
            items.append(SelectItem{alias.isNull() ? name : unquote(alias), c, nullptr, nullptr, {}});
            continue;
        }
        // splitTop already balanced the parentheses, so this catches text after the closing one,
        // as in `a(b)c`.
        if (!rest.endsWith(QLatin1Char(')')))
            parseFailure(QStringLiteral("select"), whole,
                         QStringLiteral("unexpected text after ')' in '%1'").arg(rest));
        if (depth >= kMaxEmbedDepth)
            parseFailure(QStringLiteral("select"), whole, QStringLiteral("embeds nest too deep"));
        const QString head = rest.left(open);
        // `profiles!author_id` gives ["profiles", "author_id"]; a third part such as a join type
        // is refused.
        const QStringList names = head.split(QLatin1Char('!'));
        if (names.size() > 2)
            parseFailure(QStringLiteral("select"), whole,
                         QStringLiteral("join type hints are not supported in '%1'").arg(head));
        const QString target = unquote(names.first());
        const QString hint = names.size() > 1 ? unquote(names[1]) : QString();
        if (!plainIdentifier(target) || (names.size() > 1 && !plainIdentifier(hint)))
            parseFailure(QStringLiteral("select"), whole,
                         QStringLiteral("'%1' is not a relation name").arg(head));
        const RelationSpec &relation = findRelation(table, target, hint);
        const TableSpec *targetTable = TableCatalog::find(relation.target);
        // The text between the first `(` and the final `)`: for `profiles(id,name)`, open is 8 and
        // the size is 17, so mid(9, 7) gives "id,name"; `profiles()` means every column.
        const QString inner = rest.mid(open + 1, rest.size() - open - 2);
        SelectItem item{alias.isNull() ? target : unquote(alias), nullptr, targetTable, &relation,
                        parseItems(*targetTable, inner.isEmpty() ? QStringLiteral("*") : inner,
                                   depth + 1, whole)};
        items.append(item);
    }
    return items;
}

QString typeName(const ColumnSpec &column)
{
    // Catalog type names are mapped to the database's long spellings for error messages; any other
    // type is shown as it is stored.
    if (column.pgType == QLatin1String("int8"))
        return QStringLiteral("bigint");
    if (column.pgType == QLatin1String("int4"))
        return QStringLiteral("integer");
    if (column.pgType == QLatin1String("timestamptz"))
        return QStringLiteral("timestamp with time zone");
    return column.pgType;
}

[[noreturn]] void badValue(const ColumnSpec &column, const QString &text)
{
    // Timestamps are refused with 22007 and other types with 22P02, and the echoed input is cut to
    // 100 characters.
    throw RestError(400,
                    column.kind == ColumnSpec::Kind::Timestamp ? QStringLiteral("22007")
                                                               : QStringLiteral("22P02"),
                    QStringLiteral("invalid input syntax for type %1: \"%2\"")
                        .arg(typeName(column), text.left(100)));
}

} // namespace

QJsonValue RestError::body() const
{
    // details and hint stay JSON null unless the thrower gave them.
    return QJsonObject{{QStringLiteral("code"), m_code},
                       {QStringLiteral("details"), m_details},
                       {QStringLiteral("hint"), m_hint},
                       {QStringLiteral("message"), m_message}};
}

namespace RestQuery {

QList<SelectItem> parseSelect(const TableSpec &table, const QString &text)
{
    const QString clean = compact(text);
    // Blanks are removed before parsing, but errors quote the text as it was sent.
    return parseItems(table, clean.isEmpty() ? QStringLiteral("*") : clean, 0, text);
}

Filter parseFilter(const TableSpec &table, const QString &column, const QString &expression)
{
    const QString name = unquote(column);
    // A dotted name would filter on an embedded column, which is refused before the name is
    // checked.
    if (name.contains(QLatin1Char('.')))
        parseFailure(QStringLiteral("filter"), column,
                     QStringLiteral("filters on embedded columns are not supported"));
    if (!plainIdentifier(name))
        parseFailure(QStringLiteral("filter"), column,
                     QStringLiteral("'%1' is not a column name").arg(column));
    const ColumnSpec *c = table.column(name);
    if (!c)
        unknownColumn(table, name);
    // The operator is the text before the first dot, and the value keeps any later dots: `eq.1.5`
    // compares with "1.5", which fromText then checks against the column's type.
    const qsizetype dot = expression.indexOf(QLatin1Char('.'));
    const QString op = dot < 0 ? expression : expression.left(dot);
    const QString value = dot < 0 ? QString() : expression.mid(dot + 1);
    if (dot < 0)
        parseFailure(QStringLiteral("filter"), expression,
                     QStringLiteral("expected operator.value"));
    if (op == QLatin1String("eq"))
        return Filter{c, Filter::Op::Eq, fromText(*c, value)};
    if (op == QLatin1String("lt"))
        return Filter{c, Filter::Op::Lt, fromText(*c, value)};
    if (op == QLatin1String("is")) {
        // `is.null` is accepted in any letter case, and no value is bound for it.
        if (value.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
            parseFailure(QStringLiteral("filter"), expression,
                         QStringLiteral("is accepts only null here"));
        return Filter{c, Filter::Op::IsNull, {}};
    }
    // Other operators (gt, in, like…) are refused, with the echoed operator cut to 20 characters.
    parseFailure(QStringLiteral("filter"), expression,
                 QStringLiteral("unsupported operator '%1'").arg(op.left(20)));
}

QList<OrderTerm> parseOrder(const TableSpec &table, const QString &text)
{
    QList<OrderTerm> terms;
    // Terms are separated by commas after blanks are removed, as in
    // `created_at.desc.nullslast,id`; an empty value gives one empty name, which is refused.
    for (const QString &term : compact(text).split(QLatin1Char(','))) {
        const QStringList parts = term.split(QLatin1Char('.'));
        const QString name = unquote(parts.first());
        if (!plainIdentifier(name))
            parseFailure(QStringLiteral("order"), text,
                         QStringLiteral("'%1' is not a column name").arg(parts.first()));
        const ColumnSpec *c = table.column(name);
        if (!c)
            unknownColumn(table, name);
        OrderTerm t{c, false, false};
        bool nullsGiven = false;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString &p = parts[i];
            // Direction is accepted only directly after the column, while nulls placement may
            // follow it once, so `x.nullsfirst.asc` is refused.
            if (i == 1 && (p == QLatin1String("asc") || p == QLatin1String("desc")))
                t.descending = p == QLatin1String("desc");
            else if (!nullsGiven &&
                     (p == QLatin1String("nullsfirst") || p == QLatin1String("nullslast"))) {
                t.nullsFirst = p == QLatin1String("nullsfirst");
                nullsGiven = true;
            } else {
                parseFailure(QStringLiteral("order"), text,
                             QStringLiteral("unexpected '%1' in '%2'").arg(p, term));
            }
        }
        // Example: `x.desc` with no placement gets nullsFirst true, while `x` or `x.asc` gets
        // false.
        if (!nullsGiven)
            t.nullsFirst = t.descending; // the database's default: nulls count as largest
        terms.append(t);
    }
    return terms;
}

int parseCount(const QString &name, const QString &text)
{
    bool ok = false;
    // toInt fails on empty text, signs with non-digits, and values beyond the int range, and all
    // of these are refused like negatives.
    const int n = text.toInt(&ok);
    if (!ok || n < 0)
        parseFailure(name, text, QStringLiteral("expected a whole number of 0 or more"));
    return n;
}

QVariant fromText(const ColumnSpec &column, const QString &text)
{
    switch (column.kind) {
    case ColumnSpec::Kind::Integer: {
        // At most 18 digits, so every accepted value fits in a qint64.
        static const QRegularExpression re(QStringLiteral("^[+-]?\\d{1,18}$"));
        if (!re.match(text).hasMatch())
            badValue(column, text);
        return text.toLongLong();
    }
    case ColumnSpec::Kind::Uuid: {
        static const QRegularExpression re(QStringLiteral(
            "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
        if (!re.match(text).hasMatch())
            badValue(column, text);
        // Any hex case is accepted, and the value is returned in lower case.
        return text.toLower();
    }
    case ColumnSpec::Kind::Timestamp: {
        QString t = text.trimmed();
        // A blank between the date and the time (position 10) becomes the ISO `T`.
        if (t.size() > 10 && t[10] == QLatin1Char(' '))
            t[10] = QLatin1Char('T');
        static const QRegularExpression shortOffset(QStringLiteral("[+-]\\d\\d$"));
        // A two-digit offset such as `+02` gains `:00` for the ISO parser; the size test keeps a
        // bare date, whose `-DD` ending would also match, from being altered.
        if (t.size() > 19 && shortOffset.match(t).hasMatch())
            t += QStringLiteral(":00");
        QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
        // Texts shorter than a full date and time with seconds are refused even when the parser
        // would accept them.
        if (!when.isValid() || t.size() < 19)
            badValue(column, text);
        if (when.timeSpec() == Qt::LocalTime)
            when.setTimeSpec(Qt::UTC); // a time without a zone is read as UTC
        // The parsed time is written back in the server's stored text form, so equal instants in
        // different zones compare equal as text.
        return Clock::iso(when);
    }
    case ColumnSpec::Kind::Text:
        // Text columns take any string unchanged.
        break;
    }
    return text;
}

QVariant fromJson(const TableSpec &table, const ColumnSpec &column, const QJsonValue &value)
{
    // JSON null becomes a null QVariant, which binds as SQL NULL; strings go through the same
    // checks as query text.
    if (value.isNull())
        return QVariant();
    if (value.isString())
        return fromText(column, value.toString());
    if (value.isDouble() && (column.kind == ColumnSpec::Kind::Integer ||
                             column.kind == ColumnSpec::Kind::Text)) {
        // A whole number is taken for an integer column, and as its digits for a text one
        // (as the database casts it).
        const double d = value.toDouble();
        // Only whole numbers below 9e15 are taken, inside the range where a double holds every
        // integer exactly: 3.0 gives 3, while 3.5 and numbers for uuid or timestamp columns fall
        // through. Booleans, arrays and objects also fall through to the 22P02 refusal.
        if (d == double(qint64(d)) && std::abs(d) < 9e15) {
            if (column.kind == ColumnSpec::Kind::Text)
                return QString::number(qint64(d));
            return qint64(d);
        }
    }
    throw RestError(400, QStringLiteral("22P02"),
                    QStringLiteral("invalid input syntax for type %1 in column %2.%3")
                        .arg(typeName(column), table.name, column.name));
}

QString rowJsonSql(const TableSpec &table, const QList<SelectItem> &items, const QString &alias,
                   const QString &viewer, QVariantList *binds)
{
    Q_UNUSED(table);
    // Every item adds a `?, value` pair to json_object, with its key bound as a value, so keys are
    // never written into the SQL.
    QStringList pairs;
    int embed = 0;
    for (const SelectItem &item : items) {
        binds->append(item.key);
        if (item.column) {
            pairs.append(QStringLiteral("?, %1.%2").arg(alias, item.column->name));
            continue;
        }
        // Nested aliases extend the parent's: t0's embeds are t0_0, t0_1, and an embed inside t0_0
        // is t0_0_0.
        const QString inner = QStringLiteral("%1_%2").arg(alias).arg(embed++);
        // json() keeps the embedded row as a JSON object rather than a quoted string; when no
        // target row matches or it is hidden, the subquery gives NULL and the embed is null.
        QString sql = QStringLiteral("?, json((SELECT ");
        // The recursion appends the inner keys after this item's key and before the visibility
        // bind below, matching the placeholder order in the text.
        sql += rowJsonSql(*item.target, item.children, inner, viewer, binds);
        sql += QStringLiteral(" FROM %1 %2 WHERE %2.%3 = %4.%5 AND ")
                   .arg(item.target->name, inner, item.relation->targetKey, alias,
                        item.relation->column);
        sql += visibleSql(*item.target, inner, viewer, binds);
        sql += QStringLiteral("))");
        pairs.append(sql);
    }
    return QStringLiteral("json_object(%1)").arg(pairs.join(QStringLiteral(", ")));
}

QString visibleSql(const TableSpec &table, const QString &alias, const QString &viewer,
                   QVariantList *binds)
{
    // Without a reader rule the condition is the constant 1 and nothing is bound.
    if (table.readOwner.isEmpty())
        return QStringLiteral("1");
    binds->append(viewer);
    return QStringLiteral("%1.%2 = ?").arg(alias, table.readOwner);
}

QString filterSql(const QList<Filter> &filters, const QString &alias, QVariantList *binds)
{
    QStringList parts;
    for (const Filter &f : filters) {
        switch (f.op) {
        case Filter::Op::Eq:
            parts.append(QStringLiteral("%1.%2 = ?").arg(alias, f.column->name));
            binds->append(f.value);
            break;
        case Filter::Op::Lt:
            parts.append(QStringLiteral("%1.%2 < ?").arg(alias, f.column->name));
            binds->append(f.value);
            break;
        case Filter::Op::IsNull:
            // IS NULL binds nothing, so binds can hold fewer values than there are filters.
            parts.append(QStringLiteral("%1.%2 IS NULL").arg(alias, f.column->name));
            break;
        }
    }
    // Filters are joined with AND, and an empty list gives 1 so the caller can always write `AND`
    // before it.
    return parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
}

QString orderSql(const QList<OrderTerm> &order, const QString &alias)
{
    QStringList parts;
    for (const OrderTerm &t : order) {
        // `(col IS NULL)` is 1 for nulls, so sorting it DESC puts them first and ASC puts them
        // last, before the value itself is ordered.
        parts.append(QStringLiteral("(%1.%2 IS NULL) %3")
                         .arg(alias, t.column->name,
                              t.nullsFirst ? QStringLiteral("DESC") : QStringLiteral("ASC")));
        parts.append(QStringLiteral("%1.%2 %3")
                         .arg(alias, t.column->name,
                              t.descending ? QStringLiteral("DESC") : QStringLiteral("ASC")));
    }
    // The row id follows the last term's direction. Example: `created_at.desc` gives
    // `(t0.created_at IS NULL) DESC, t0.created_at DESC, t0.rowid DESC`, and no terms give
    // `t0.rowid ASC`.
    const bool lastDesc = !order.isEmpty() && order.last().descending;
    parts.append(QStringLiteral("%1.rowid %2").arg(alias, lastDesc ? QStringLiteral("DESC")
                                                                   : QStringLiteral("ASC")));
    return parts.join(QStringLiteral(", "));
}

} // namespace RestQuery
