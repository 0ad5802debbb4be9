#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The one place that sends an HTTP request and waits for it, with a deadline.
// Every door to the network (the REST function, the backend client, the web site
// endpoints) goes through here, so that every request has a time-out and ends.
namespace Http {

struct Response
{
    int status = 0;                 // HTTP status, 0 when no HTTP answer was obtained
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool timedOut = false;          // the deadline passed before the answer was complete
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;              // the failure's text when status is 0

    bool ok() const { return status >= 200 && status <= 299; }
    QByteArray header(const QByteArray &name) const;
};

// One access manager per thread, created on first use.
QNetworkAccessManager &nam();

// Sends `verb` with an optional body and waits at most timeoutMs for the whole answer.
// Never throws: failures are described in the Response.
QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                           int timeoutMs);

} // namespace Http
