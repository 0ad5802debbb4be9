/*
 * Builds and checks compact HS256 tokens. sign() joins the base64url of a fixed header and of the
 * claims with a dot, then appends the base64url HMAC-SHA256 of that text. verify() splits the
 * three parts and checks the header, then the signature, and decodes the claims only after the
 * signature matches.
 */
#include "core/jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <sodium.h>

namespace {

QByteArray hs256(const QByteArray &input, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256);
}

bool decodeSegment(const QByteArray &segment, QJsonObject *out)
{
    // Invalid characters make decoding fail rather than being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        segment, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

} // namespace

namespace Jwt {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray sign(const QJsonObject &claims, const QByteArray &secret)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray input = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                             base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.' + base64Url(hs256(input, secret));
}

Verified verify(const QByteArray &token, const QByteArray &secret, qint64 nowSecs)
{
    Verified v;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || secret.isEmpty())
        return v;
    QJsonObject header;
    if (!decodeSegment(parts[0], &header) ||
        header.value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return v;
    const auto signature = QByteArray::fromBase64Encoding(
        parts[2], QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!signature)
        return v;
    // The HMAC covers the received segments as sent, not re-encoded JSON, so the bytes compared
    // are exactly those that were signed.
    const QByteArray expected = hs256(parts[0] + '.' + parts[1], secret);
    // Lengths are compared first, since sodium_memcmp compares a fixed count of bytes.
    if ((*signature).size() != expected.size() ||
        sodium_memcmp((*signature).constData(), expected.constData(), size_t(expected.size())) !=
            0) {
        v.status = Verified::Status::BadSignature;
        return v;
    }
    QJsonObject claims;
    if (!decodeSegment(parts[1], &claims))
        return v;
    v.claims = claims;
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    // Whole seconds, inclusive: with exp 1000, a nowSecs of 1000 is already expired. A missing or
    // non-numeric exp never expires.
    if (exp.isDouble() && qint64(exp.toDouble()) <= nowSecs) {
        v.status = Verified::Status::Expired;
        return v;
    }
    v.status = Verified::Status::Ok;
    return v;
}

} // namespace Jwt
