/*
 * Builds PostgREST requests from a chainable TableQuery and runs them. select, filter, order and
 * limit collect query parameters; insert, update, remove and rpc set the verb and body. request()
 * assembles the URL, headers and body in a fixed order. execute, list, single and maybeSingle send
 * that request, turn failed answers into BackendException through tableError, and check the shape
 * of the JSON returned.
 */
#include "data/backend/table_query.h"

#include "data/api_client.h"
#include "data/backend/backend.h"

#include <QSet>

namespace {

// Characters of the query language that stay readable in a select or order parameter;
// they come from the program, never from the member.
const QByteArray kSyntax = QByteArrayLiteral(",:!()*");

// The column list without blanks, except inside double-quoted names.
QString compactColumns(const QString &columns)
{
    QString out;
    // quoted flips at each double quote, so blanks survive only inside quoted names: `a, "b c"`
    // becomes `a,"b c"`.
    bool quoted = false;
    for (const QChar c : columns) {
        if (c.isSpace() && !quoted)
            continue;
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        out += c;
    }
    return out;
}

BackendException tableError(const Http::Response &res)
{
    // The message defaults to "Erreur <status>". A JSON "message" replaces it; failing that, a
    // short plain-text body is used as is. That body must be under 1000 bytes and must not start
    // with '<', which keeps out HTML pages.
    QString message = QStringLiteral("Erreur ") + QString::number(res.status);
    std::optional<QString> code;
    const QJsonValue body = BackendWire::fromJson(res.body);
    const QJsonObject o = body.toObject();
    if (o.value(QStringLiteral("message")).isString())
        message = o.value(QStringLiteral("message")).toString();
    else if (!body.isObject() && !res.body.trimmed().isEmpty() && res.body.size() < 1000 &&
             !res.body.trimmed().startsWith('<'))
        message = QString::fromUtf8(res.body.trimmed());
    if (o.value(QStringLiteral("code")).isString())
        code = o.value(QStringLiteral("code")).toString();
    BackendException e(res.status, message, code);
    e.details = o.value(QStringLiteral("details")).toString();
    e.hint = o.value(QStringLiteral("hint")).toString();
    return e;
}

QCoro::Task<QJsonValue> run(BackendRequest request)
{
    // Here only HTTP 401 counts as a refused token, a narrower test than the storage's.
    const Http::Response res = co_await Backend::send(
        std::move(request), [](const Http::Response &r) { return r.status == 401; });
    co_return Backend::answerOf(res, &tableError);
}

QJsonArray rowsOf(const QJsonValue &value)
{
    // Throws when the answer is not an array or any element is not an object; an empty array
    // passes.
    if (!value.isArray())
        throw JsonShapeError("expected a list of rows");
    const QJsonArray rows = value.toArray();
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw JsonShapeError("expected a list of rows");
    }
    return rows;
}

QCoro::Task<QJsonArray> runList(BackendRequest request)
{
    co_return rowsOf(co_await run(std::move(request)));
}

QCoro::Task<QJsonObject> runSingle(BackendRequest request)
{
    const QJsonValue value = co_await run(std::move(request));
    if (!value.isObject())
        throw JsonShapeError("expected one row");
    co_return value.toObject();
}

QCoro::Task<std::optional<QJsonObject>> runMaybeSingle(BackendRequest request)
{
    // This asks for a plain list, so zero rows give none instead of an error. More than one row is
    // refused here with 406 and PGRST116, the same status and code a single-object answer would
    // carry.
    const QJsonArray rows = rowsOf(co_await run(std::move(request)));
    if (rows.isEmpty())
        co_return std::nullopt;
    if (rows.size() > 1) {
        BackendException e(406, QStringLiteral("Cannot coerce the result to a single JSON object"),
                           QStringLiteral("PGRST116"));
        e.details = QStringLiteral("The result contains %1 rows").arg(rows.size());
        throw e;
    }
    co_return rows.first().toObject();
}

} // namespace

TableQuery::TableQuery(QString table) : m_name(std::move(table)) {}

TableQuery TableQuery::rpc(QString function, QJsonObject args)
{
    // An rpc names a function: request() places m_name under /rest/v1/rpc/ and POSTs args as the
    // body.
    TableQuery q(std::move(function));
    q.m_kind = Kind::Rpc;
    q.m_body = args;
    return q;
}

TableQuery &TableQuery::select(QString columns)
{
    m_select = compactColumns(columns);
    return *this;
}

TableQuery &TableQuery::filter(const QString &column, const QByteArray &op, const QString &value)
{
    // The column and value are encoded, with ":" left readable in the value, while op is sent as
    // given; eq("id", 5) adds id=eq.5.
    m_filters.emplaceBack(BackendWire::encode(column), op + '.' + BackendWire::encode(value, ":"));
    return *this;
}

TableQuery &TableQuery::eq(const QString &column, const QString &value)
{
    return filter(column, "eq", value);
}

TableQuery &TableQuery::eq(const QString &column, qint64 value)
{
    return filter(column, "eq", QString::number(value));
}

TableQuery &TableQuery::lt(const QString &column, const QString &value)
{
    return filter(column, "lt", value);
}

TableQuery &TableQuery::isNull(const QString &column)
{
    return filter(column, "is", QStringLiteral("null"));
}

TableQuery &TableQuery::order(const QString &column, Direction direction, Nulls nulls)
{
    QString term =
        column + (direction == Descending ? QStringLiteral(".desc") : QStringLiteral(".asc"));
    if (nulls == NullsFirst)
        term += QStringLiteral(".nullsfirst");
    else if (nulls == NullsLast)
        term += QStringLiteral(".nullslast");
    m_order.append(term);
    return *this;
}

TableQuery &TableQuery::limit(int count)
{
    // A negative count becomes 0. limit(0) still sends limit=0, because the value is set even
    // though it is zero.
    m_limit = qMax(0, count);
    return *this;
}

TableQuery &TableQuery::insert(const QJsonValue &rows)
{
    m_kind = Kind::Insert;
    m_body = rows;
    return *this;
}

TableQuery &TableQuery::update(const QJsonObject &patch)
{
    m_kind = Kind::Update;
    m_body = patch;
    return *this;
}

TableQuery &TableQuery::remove()
{
    m_kind = Kind::Delete;
    // A delete has no body, so clearing one left by an earlier insert or update keeps that body
    // from being sent.
    m_body.reset();
    return *this;
}

BackendRequest TableQuery::request(bool singleObject) const
{
    BackendWire::Query query;
    if (m_select)
        query.emplaceBack("select", BackendWire::encode(*m_select, kSyntax));
    // Only an array insert gets a columns list; a single-object insert sends its keys as they are.
    if (m_kind == Kind::Insert && m_body && m_body->isArray()) {
        // Several rows: name the union of their keys, so that a missing key means null.
        QStringList keys;
        QSet<QString> seen;
        for (const QJsonValue &row : m_body->toArray()) {
            for (const QString &k : row.toObject().keys()) {
                if (!seen.contains(k)) {
                    seen.insert(k);
                    // Names are quoted and kept in first-seen order: rows with keys {a,b} and
                    // {b,c} give "a","b","c".
                    keys.append(QLatin1Char('"') + k + QLatin1Char('"'));
                }
            }
        }
        query.emplaceBack("columns", BackendWire::encode(keys.join(QLatin1Char(',')), ","));
    }
    // Filters come after select and columns and before order and limit, so a given chain always
    // yields the same parameter order.
    query.append(m_filters);
    if (!m_order.isEmpty()) {
        QStringList encoded;
        for (const QString &term : m_order)
            encoded.append(QString::fromUtf8(BackendWire::encode(term, ".")));
        query.emplaceBack("order", encoded.join(QLatin1Char(',')).toUtf8());
    }
    if (m_limit)
        query.emplaceBack("limit", QByteArray::number(*m_limit));

    BackendRequest r;
    const QString segment = QString::fromUtf8(BackendWire::encode(m_name));
    const QString path = m_kind == Kind::Rpc ? QStringLiteral("/rest/v1/rpc/") + segment
                                             : QStringLiteral("/rest/v1/") + segment;
    r.url = BackendWire::url(Backend::url(), path, query);
    switch (m_kind) {
    case Kind::Select:
        r.verb = "GET";
        break;
    case Kind::Insert:
    case Kind::Rpc:
        r.verb = "POST";
        break;
    case Kind::Update:
        r.verb = "PATCH";
        break;
    case Kind::Delete:
        r.verb = "DELETE";
        break;
    }
    // The object type asks the server for one row instead of a list; only single() passes true.
    r.headers.emplaceBack("Accept", singleObject ? QByteArray("application/vnd.pgrst.object+json")
                                                 : QByteArray("application/json"));
    if (m_body) {
        r.headers.emplaceBack("Content-Type", "application/json");
        r.body = BackendWire::toJson(*m_body);
    }
    const bool write = m_kind == Kind::Insert || m_kind == Kind::Update || m_kind == Kind::Delete;
    // On a write, a select asks for the written rows back; without one, the server is asked to
    // return nothing.
    if (write)
        r.headers.emplaceBack("Prefer",
                              QByteArray(m_select ? "return=representation" : "return=minimal"));
    return r;
}

QCoro::Task<QJsonValue> TableQuery::execute() const
{
    // execute gives the raw JSON answer; list, single and maybeSingle add their shape checks on
    // top.
    return run(request());
}

QCoro::Task<QJsonArray> TableQuery::list() const
{
    return runList(request());
}

QCoro::Task<QJsonObject> TableQuery::single() const
{
    return runSingle(request(true));
}

QCoro::Task<std::optional<QJsonObject>> TableQuery::maybeSingle() const
{
    return runMaybeSingle(request());
}
