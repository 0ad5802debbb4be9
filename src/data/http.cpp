/*
 * Sends HTTP requests through one access manager per thread and turns each reply into a plain
 * Response. send sets Qt's transfer timeout and also waits with its own deadline of the same
 * length. Whichever ends first, the reply is read once, marked as timed out or given a status,
 * then handed to deleteLater.
 */
#include "data/http.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QThreadStorage>

#include <qcoro/qcoronetworkreply.h>

#include <chrono>

namespace Http {

QByteArray Response::header(const QByteArray &name) const
{
    // Header names match without regard to case, so "content-type" finds "Content-Type". The first
    // match wins, and an absent header gives empty bytes.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QNetworkAccessManager &nam()
{
    // QThreadStorage deletes each thread's manager when that thread ends.
    static QThreadStorage<QNetworkAccessManager *> perThread;
    if (!perThread.hasLocalData())
        perThread.setLocalData(new QNetworkAccessManager);
    return *perThread.localData();
}

QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                           int timeoutMs)
{
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *raw = body ? nam().sendCustomRequest(request, verb, *body)
                              : nam().sendCustomRequest(request, verb);
    // The guarded pointer shows whether the reply was deleted while the coroutine was suspended,
    // before raw is touched again.
    QPointer<QNetworkReply> reply(raw);

    const bool finished = co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(timeoutMs));
    Response out;
    if (!reply) {
        out.errorText = QStringLiteral("request destroyed");
        co_return out;
    }
    if (!finished) {
        out.timedOut = true;
        reply->abort(); // finishes the reply synchronously
    }
    out.error = reply->error();
    // Qt reports its own transfer time-out as a cancellation; nothing else cancels here.
    if (out.error == QNetworkReply::TimeoutError
        || out.error == QNetworkReply::OperationCanceledError)
        out.timedOut = true;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A timed-out reply keeps status 0 even if a status had arrived, so callers treat it as no
    // HTTP answer and never read a partial body.
    if (!out.timedOut && status.isValid())
        out.status = status.toInt();
    if (out.status > 0) {
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
    } else if (!out.timedOut) {
        out.errorText = reply->errorString();
    }
    reply->deleteLater();
    co_return out;
}

} // namespace Http
