#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// A small blocking HTTP client for the server tests: one request, its whole answer.
struct Reply
{
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QJsonValue json() const;
    QJsonObject object() const { return json().toObject(); }
    QJsonArray array() const { return json().toArray(); }
    QByteArray header(const QByteArray &name) const;
    QString code() const { return object().value(QStringLiteral("code")).toString(); }
};

struct Member
{
    QString id;
    QString email;
    QString username;
    QString accessToken;
    QString refreshToken;
};

class Client
{
public:
    Client(QString baseUrl, QString anonKey) : m_base(std::move(baseUrl)), m_key(std::move(anonKey))
    {}

    // `path` starts with "/" and may carry a query. The apikey header is sent unless
    // `withApiKey` is false; the bearer is `token` when given, else nothing.
    Reply send(const QByteArray &verb, const QString &path,
               const std::optional<QByteArray> &body = std::nullopt, const QString &token = {},
               const QList<QPair<QByteArray, QByteArray>> &headers = {},
               bool withApiKey = true) const;

    // The REST function, with the member's token (or the anon key for a visitor).
    Reply api(const QByteArray &verb, const QString &path,
              const QJsonValue &body = QJsonValue(QJsonValue::Undefined),
              const Member *member = nullptr,
              const QList<QPair<QByteArray, QByteArray>> &headers = {}) const;

    // Signs a member up (auto-confirmed server) and returns their session; fails the test
    // through QVERIFY in the caller when `ok` comes back false.
    Member signUp(const QString &username, bool *ok,
                  const QString &password = QStringLiteral("secret123")) const;

    const QString &base() const { return m_base; }
    const QString &anonKey() const { return m_key; }

private:
    QString m_base;
    QString m_key;
};

QByteArray compact(const QJsonValue &value);
