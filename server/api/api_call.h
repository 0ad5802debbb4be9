#pragma once

#include "core/auth_context.h"
#include "http/http_adapter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// A refusal of the REST function: the status and the {"error", "code"} body the program reads.
class ApiError : public std::exception
{
public:
    ApiError(int status, QString code, QString message)
        : m_status(status), m_code(std::move(code)), m_message(std::move(message))
    {}
    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return "api error"; }

private:
    int m_status;
    QString m_code;
    QString m_message;
};

// One call of the REST function as a handler sees it: the request, the caller, the decoded
// body, the path after /functions/v1/api, and the language of the messages. Errors speak the
// caller's language (Accept-Language "en…" gives English, anything else French).
struct ApiCall
{
    const HttpRequest &http;
    AuthContext auth;
    QJsonValue body; // Null when the request has none
    QStringList path;
    bool english = false;

    QString tr(const QString &fr, const QString &en) const { return english ? en : fr; }

    // The signed-in member's id; 401 non_authentifie for anybody else.
    const QString &uid() const;
    // The member's id, or empty for a visitor.
    QString viewer() const { return auth.isUser() ? auth.userId : QString(); }
    // The body as an object; 400 when it is something else.
    QJsonObject object() const;
    // A path segment as a record id; 404 when it is not one.
    qint64 idAt(int index) const;

    // Refusals, in the caller's language.
    [[noreturn]] void notFound() const;
    [[noreturn]] void forbidden() const;
    [[noreturn]] void invalid(const QString &fr, const QString &en) const;
};

// Reads and checks the fields of a request body. Every check raises 400 "validation" with a
// sentence naming the field.
class Fields
{
public:
    Fields(const ApiCall &call, QJsonObject object) : m_call(call), m_o(std::move(object)) {}

    bool has(const QString &key) const { return m_o.contains(key); }
    // Trimmed text of min..max characters. Absent or null: empty when `required` is false.
    QString text(const QString &key, int min, int max, bool required, const QString &labelFr,
                 const QString &labelEn) const;
    // Like text(), but absent, null or empty give a null value (stored as NULL).
    QJsonValue optionalText(const QString &key, int max, const QString &labelFr,
                            const QString &labelEn) const;
    // An http(s) address or null.
    QJsonValue url(const QString &key, const QString &labelFr, const QString &labelEn) const;
    // A list of at most `max` tags, each normalised; empty ones dropped, duplicates merged.
    QJsonArray tags(const QString &key, int max, const QString &labelFr,
                    const QString &labelEn) const;
    // A list of at most `max` short texts (languages).
    QJsonArray texts(const QString &key, int max, int maxLength, const QString &labelFr,
                     const QString &labelEn) const;
    std::optional<qint64> integer(const QString &key, qint64 min, qint64 max, bool required,
                                  const QString &labelFr, const QString &labelEn) const;
    bool boolean(const QString &key, bool fallback) const;
    // A "YYYY-MM-DD" date or null.
    QJsonValue date(const QString &key, const QString &labelFr, const QString &labelEn) const;
    // An id (number or numeric text) or null when absent and not required.
    std::optional<qint64> id(const QString &key, bool required) const;

    const QJsonObject &object() const { return m_o; }

private:
    const ApiCall &m_call;
    QJsonObject m_o;
};

// Paging query values: limit (default, clamped to 1..max) and offset (0 and up).
struct Page
{
    int limit = 20;
    int offset = 0;
    static Page from(const ApiCall &call, int defaultLimit, int maxLimit);
};

// The SQL that embeds a member's public card as a JSON object (null without a profile row).
// `alias` is the joined profiles table.
QString profileCardSql(const QString &alias, const QStringList &fields);
