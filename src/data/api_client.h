#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

// The failure of every call to the REST function (and of the outbox's own refusals).
class ApiException : public std::exception
{
public:
    ApiException(int status, QString message, std::optional<QString> code = std::nullopt)
        : status(status), message(std::move(message)), code(std::move(code)),
          m_what(this->message.toUtf8())
    {}

    // No HTTP answer within the time limit.
    static ApiException timeout() { return ApiException(0, QStringLiteral("timeout")); }
    // The outbox refuses a write because it holds too many already.
    static ApiException queueFull()
    {
        return ApiException(0, QStringLiteral("queue_full"), QStringLiteral("file_pleine"));
    }

    const char *what() const noexcept override { return m_what.constData(); }

    int status;                  // 0 when no HTTP answer was obtained
    QString message;
    std::optional<QString> code; // the server's machine-readable code, when a string

private:
    QByteArray m_what;
};

// A successful answer whose JSON has another shape than the caller needs.
class JsonShapeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one door to the platform's REST function. Stateless: caching is the repository's job,
// queuing of writes the outbox's. "None" is a null QJsonValue throughout.
class ApiClient
{
public:
    using Query = QList<std::pair<QString, QString>>;

    static constexpr int kDefaultTimeoutMs = 20000;

    // Sends one request and returns the decoded JSON (null for an empty or unreadable body).
    // Throws ApiException on any failure.
    static QCoro::Task<QJsonValue> call(QString method, QString path,
                                        std::optional<QJsonValue> body = std::nullopt,
                                        std::optional<Query> query = std::nullopt);

    // Headers in the order they are sent.
    static QList<std::pair<QByteArray, QByteArray>> _headers(bool withBody);
    // The exception for a non-2xx answer.
    static ApiException _fail(int status, const QByteArray &body);
    // The session's access token, empty when signed out.
    static QString _token();
    // Shape checks: copies of the elements, or JsonShapeError.
    static QList<QJsonObject> _list(const QJsonValue &value);
    static QJsonObject _map(const QJsonValue &value);

    // Typed calls of the endpoint table (raw JSON: the repository caches it as it came).
    static QCoro::Task<QJsonValue> questions(QString q, QString tag, QString country, QString sort,
                                             int limit, int offset = 0);
    static QCoro::Task<QJsonValue> question(QString id);
    static QCoro::Task<QJsonValue> listings(QString section, QString status, QString country,
                                            int limit, int offset = 0);
    static QCoro::Task<QJsonValue> projects(int limit = 30, int offset = 0);
    static QCoro::Task<QJsonValue> spaces();
    static QCoro::Task<QJsonValue> space(QString slug);
    static QCoro::Task<QJsonValue> contributors();
    static QCoro::Task<QJsonValue> stats();
    static QCoro::Task<QJsonValue> notifications();
    static QCoro::Task<QJsonValue> markNotificationsRead();
    static QCoro::Task<QJsonValue> myProfile();
    static QCoro::Task<QJsonValue> publicProfile(QString username);
    static QCoro::Task<QJsonValue> blocks();
    static QCoro::Task<QJsonValue> exportAccount();
    static QCoro::Task<QJsonValue> deleteAccount();

    // Test seams: the time limit of every call, and an extra header sent with every call
    // (the outbox uses it for the idempotency key of a write).
    static void setTimeoutMs(int ms);
    static int timeoutMs();
    static QCoro::Task<QJsonValue> callWithKey(QString method, QString path,
                                               std::optional<QJsonValue> body,
                                               QString idempotencyKey);
};
