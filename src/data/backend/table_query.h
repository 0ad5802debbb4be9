#pragma once

#include "data/backend/backend_request.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// A query on one table (or a call of a database function) in the table interface's URL
// language. Chain the parts, then await one of the terminal calls:
//
//   Backend::from("news_posts").select(cols).lt("created_at", before)
//       .order("created_at", TableQuery::Descending, TableQuery::NullsLast).limit(16).list();
//
// Column names and values are percent-encoded: nothing the caller passes can change the
// structure of the query. Failures are BackendException (status 0 when no answer came).
class TableQuery
{
public:
    enum Direction { Ascending, Descending };
    enum Nulls { NullsDefault, NullsFirst, NullsLast };

    explicit TableQuery(QString table);
    static TableQuery rpc(QString function, QJsonObject args = {});

    // The column list, embedded relations included ("a,b,author:profiles!author_id(c)").
    // Blanks outside double quotes are dropped. On a write it selects the columns returned.
    TableQuery &select(QString columns);
    TableQuery &eq(const QString &column, const QString &value);
    TableQuery &eq(const QString &column, qint64 value);
    TableQuery &lt(const QString &column, const QString &value);
    TableQuery &isNull(const QString &column);
    TableQuery &order(const QString &column, Direction direction = Ascending,
                      Nulls nulls = NullsDefault);
    TableQuery &limit(int count);

    // Writes: one row (an object) or several (an array of objects); a patch; a deletion.
    TableQuery &insert(const QJsonValue &rows);
    TableQuery &update(const QJsonObject &patch);
    TableQuery &remove();

    // The decoded answer: null for an empty one (a write without select, a void function).
    QCoro::Task<QJsonValue> execute() const;
    // The rows; JsonShapeError when the answer is not a list of objects.
    QCoro::Task<QJsonArray> list() const;
    // Exactly one row; no row or several fail with code "PGRST116" (HTTP 406).
    QCoro::Task<QJsonObject> single() const;
    // One row or none; several fail with code "PGRST116".
    QCoro::Task<std::optional<QJsonObject>> maybeSingle() const;

    // The request as it goes on the wire (besides apikey and Authorization).
    BackendRequest request(bool singleObject = false) const;

private:
    enum class Kind { Select, Insert, Update, Delete, Rpc };
    TableQuery &filter(const QString &column, const QByteArray &op, const QString &value);

    Kind m_kind = Kind::Select;
    QString m_name; // table or function
    std::optional<QString> m_select;
    BackendWire::Query m_filters;
    QStringList m_order;
    std::optional<int> m_limit;
    std::optional<QJsonValue> m_body;
};
