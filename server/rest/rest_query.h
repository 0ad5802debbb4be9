#pragma once

#include "rest/table_catalog.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <exception>

// A refusal in the table interface's error shape: {"code", "details", "hint", "message"}.
class RestError : public std::exception
{
public:
    RestError(int status, QString code, QString message, QJsonValue details = QJsonValue::Null,
              QJsonValue hint = QJsonValue::Null)
        : m_status(status)
        , m_code(std::move(code))
        , m_message(std::move(message))
        , m_details(std::move(details))
        , m_hint(std::move(hint))
    {}
    int status() const { return m_status; }
    QJsonValue body() const;
    // Extra answer headers (Retry-After of a rate limit).
    RestError &withHeader(const QByteArray &name, const QByteArray &value)
    {
        m_headers.append({name, value});
        return *this;
    }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    const char *what() const noexcept override { return "rest error"; }

private:
    int m_status;
    QString m_code;
    QString m_message;
    QJsonValue m_details;
    QJsonValue m_hint;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

// The part of the query language the program speaks, parsed against the catalog: column
// lists with aliases and many-to-one embeds, filters eq, lt and is.null, order with nulls
// placement, limit and offset. Anything else is refused with a 400 that says what is served.
namespace RestQuery {

struct SelectItem
{
    QString key;                // the name in the answer (alias or column)
    const ColumnSpec *column = nullptr;
    const TableSpec *target = nullptr;     // an embed: the table embedded…
    const RelationSpec *relation = nullptr; // …through this foreign key
    QList<SelectItem> children;
};

struct Filter
{
    enum class Op { Eq, Lt, IsNull };
    const ColumnSpec *column = nullptr;
    Op op = Op::Eq;
    QVariant value;
};

struct OrderTerm
{
    const ColumnSpec *column = nullptr;
    bool descending = false;
    bool nullsFirst = false;
};

// "*" when `text` is empty. Throws RestError.
QList<SelectItem> parseSelect(const TableSpec &table, const QString &text);
// One `column=op.value` query item.
Filter parseFilter(const TableSpec &table, const QString &column, const QString &expression);
QList<OrderTerm> parseOrder(const TableSpec &table, const QString &text);
int parseCount(const QString &name, const QString &text); // limit, offset: 0 and up

// A value for a column, from a query text or a JSON body value, checked against its type.
// Timestamps come back in the server's stored form; uuids in lower case.
QVariant fromText(const ColumnSpec &column, const QString &text);
QVariant fromJson(const TableSpec &table, const ColumnSpec &column, const QJsonValue &value);

// SQL that builds one row as JSON text, in select order, for table alias `alias`. Values
// it needs (the answer's names, a reader's id) are appended to `binds` in text order.
// `viewer` is the reader's id ("" for a visitor), for embedded rows with a reader rule.
QString rowJsonSql(const TableSpec &table, const QList<SelectItem> &items, const QString &alias,
                   const QString &viewer, QVariantList *binds);
// "alias.owner = ?" for a table with a reader rule, "1" otherwise.
QString visibleSql(const TableSpec &table, const QString &alias, const QString &viewer,
                   QVariantList *binds);
QString filterSql(const QList<Filter> &filters, const QString &alias, QVariantList *binds);
// ORDER BY terms, ending with the row id so that equal keys keep a stable order.
QString orderSql(const QList<OrderTerm> &order, const QString &alias);

} // namespace RestQuery
