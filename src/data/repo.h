#pragma once

#include "data/net.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What pages call for data. Reads go through one cache-aware routine (_cached): network
// first, the cached copy when the network or the server fails, and in data-saver mode a
// fresh-enough cached copy without any request. Writes go through the outbox (Net::send).
class Repo
{
public:
    using Rows = QList<QJsonObject>;
    using Fetch = std::function<QCoro::Task<QJsonValue>()>;

    // Page sizes by data-saver mode.
    static int pageSize();          // questions: 10 / 20
    static int listingsPageSize();  // 20 / 30
    static int projectsFirstPage(); // 20 / 30

    // --- Reads.
    static QCoro::Task<Rows> questions(QString q, QString tag, QString country, QString sort,
                                       int offset = 0);
    static QCoro::Task<std::optional<QJsonObject>> question(QString id);
    static QCoro::Task<Rows> listings(QString section, QString status, QString country,
                                      int offset = 0);
    static QCoro::Task<Rows> projects(int offset = 0);
    static QCoro::Task<Rows> spaces();
    static QCoro::Task<std::optional<QJsonObject>> space(QString slug);
    static QCoro::Task<Rows> contributors();
    static QCoro::Task<QJsonObject> stats();
    static QCoro::Task<std::optional<QJsonObject>> profile(QString username);
    static QCoro::Task<std::optional<QJsonObject>> myProfile();
    static QCoro::Task<Rows> notifications();
    static QCoro::Task<Rows> blocks();

    // --- Writes (sent now or queued).
    struct AskResult
    {
        std::optional<QString> id;
        bool sent = false;
    };
    static QCoro::Task<AskResult> ask(QString title, QString body, QStringList tags);
    static QCoro::Task<SendResult> editQuestion(QString id, QString title, QString body,
                                                QStringList tags);
    static QCoro::Task<SendResult> deleteQuestion(QString id);
    static QCoro::Task<SendResult> answer(QString questionId, QString body);
    static QCoro::Task<SendResult> editAnswer(QString id, QString body);
    static QCoro::Task<SendResult> deleteAnswer(QString id);
    static QCoro::Task<SendResult> accept(QString questionId, QString answerId);
    static QCoro::Task<SendResult> vote(QString answerId, int value);
    static QCoro::Task<SendResult> comment(QString questionId, std::optional<QString> answerId,
                                           QString body);
    static QCoro::Task<SendResult> deleteComment(QString id);
    static QCoro::Task<SendResult> publish(QJsonObject record);
    static QCoro::Task<SendResult> deleteListing(QString id);
    static QCoro::Task<SendResult> addProject(QJsonObject record);
    static QCoro::Task<SendResult> editProject(QString id, QJsonObject record);
    static QCoro::Task<SendResult> deleteProject(QString id);
    static QCoro::Task<SendResult> rate(QString projectId, int stars);
    static QCoro::Task<SendResult> saveProfile(QJsonObject record);
    static QCoro::Task<SendResult> block(QString userId);
    static QCoro::Task<SendResult> unblock(QString userId);
    static QCoro::Task<SendResult> report(QString targetType, QString targetId, QString reason);

    // --- Notifications (never queued; failures are swallowed).
    static QCoro::Task<> markNotificationRead(QString id);
    static QCoro::Task<> markNotificationsRead();

    // --- Account and session.
    static QCoro::Task<> deleteAccount();
    static QCoro::Task<> signOut();
    static QCoro::Task<> clearCache();
    static bool signedIn();
    static QString myId(); // empty when signed out

    // The cache-aware read. parse turns the JSON (null for none) into the result and throws
    // when its shape is wrong.
    template<typename T>
    static QCoro::Task<T> _cached(QString key, Fetch fetch, std::function<T(const QJsonValue &)> parse,
                                  qint64 freshMs = 180000);

    // Parsers.
    static Rows _rows(const QJsonValue &v);
    static std::optional<QJsonObject> _one(const QJsonValue &v);

    // Test seam: the data-saver flag (defaults to the preference).
    static void setEcoSource(std::function<bool()> eco);
    static bool _eco();
};
