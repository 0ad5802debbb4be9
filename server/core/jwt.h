#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// HS256 JSON Web Tokens, the form the hosted backend's services share one secret for.
namespace Jwt {

QByteArray sign(const QJsonObject &claims, const QByteArray &secret);

struct Verified
{
    enum class Status { Ok, Malformed, BadSignature, Expired };
    Status status = Status::Malformed;
    QJsonObject claims; // set when the signature is good (also for an expired token)
    bool ok() const { return status == Status::Ok; }
};

// Checks structure, algorithm (HS256 only: "none" and every other is refused), signature in
// constant time, and exp against `nowSecs`.
Verified verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs);

QByteArray base64Url(const QByteArray &bytes);

} // namespace Jwt
