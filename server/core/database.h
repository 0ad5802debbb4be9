#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

// A failed statement. The text is the driver's (it names the constraint, never a bound value).
class DbError : public std::runtime_error
{
public:
    DbError(const QString &text, bool constraint)
        : std::runtime_error(text.toStdString()), m_constraint(constraint)
    {}
    bool constraint() const { return m_constraint; }

private:
    bool m_constraint;
};

// The server's SQLite database (WAL, foreign keys on). Every statement is prepared and takes
// its values as bound parameters: nothing a client sends is ever spliced into SQL text.
// Rows come back as JSON objects; columns that hold JSON text or 0/1 flags are declared once
// by name and converted on the way out.
class Database
{
public:
    explicit Database(QString path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void open(); // throws DbError
    QString path() const { return m_path; }

    QList<QJsonObject> rows(const QString &sql, const QVariantList &binds = {});
    std::optional<QJsonObject> row(const QString &sql, const QVariantList &binds = {});
    QVariant scalar(const QString &sql, const QVariantList &binds = {});
    qint64 exec(const QString &sql, const QVariantList &binds = {});   // rows affected
    qint64 insert(const QString &sql, const QVariantList &binds = {}); // last insert id
    void script(const QString &sql); // several trusted statements (schema), no values

    // Runs fn between BEGIN IMMEDIATE and COMMIT, rolling back and rethrowing when it throws.
    // A nested call joins the transaction already open.
    template<typename F> decltype(auto) transaction(F &&fn)
    {
        if (m_depth > 0) {
            Depth d(this);
            return fn();
        }
        begin();
        try {
            Depth d(this);
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                commit();
            } else {
                auto result = fn();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Column shapes, by column name, for every table and every query.
    static void declareJsonColumn(const QString &name);
    static void declareBoolColumn(const QString &name);
    static QJsonValue toJson(const QString &column, const QVariant &value);
    // Applies the column shapes to a record built in SQL (json_object), as the change feed does.
    static QJsonObject shaped(const QJsonObject &record);
    // The compact text stored in a JSON column (an array or an object).
    static QString jsonText(const QJsonValue &value);

private:
    struct Depth
    {
        explicit Depth(Database *db) : m_db(db) { ++m_db->m_depth; }
        ~Depth() { --m_db->m_depth; }
        Database *m_db;
    };
    QSqlQuery run(const QString &sql, const QVariantList &binds);
    void begin();
    void commit();
    void rollback();

    QString m_path;
    QString m_connection;
    int m_depth = 0;
};
