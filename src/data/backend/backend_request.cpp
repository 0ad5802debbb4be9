/*
 * Implements the request helpers: a case-insensitive header lookup, the path and query of a URL as
 * sent, and BackendWire's builders that assemble URLs from already encoded query pairs and turn
 * any JSON value, scalars included, into text and back.
 */
#include "data/backend/backend_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QByteArray BackendRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        // Header names compare without regard to case, as HTTP names do; the first match wins, and
        // a missing header gives an empty array.
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray BackendRequest::target() const
{
    return url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

namespace BackendWire {

QByteArray encode(const QString &text, const QByteArray &keep)
{
    return QUrl::toPercentEncoding(text, keep);
}

QUrl url(const QString &base, const QString &path, const Query &query)
{
    // The pieces are joined as bytes and parsed strictly, so the caller's percent-encoding reaches
    // the wire as written.
    QByteArray encoded = base.toUtf8() + path.toUtf8();
    if (!query.isEmpty()) {
        encoded += '?';
        for (qsizetype i = 0; i < query.size(); ++i) {
            if (i > 0)
                encoded += '&';
            encoded += query[i].first + '=' + query[i].second;
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QByteArray toJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only arrays and objects: wrap the scalar and unwrap its text.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the string "a" the wrapped text is ["a"]; dropping the first and last byte leaves "a".
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue fromJson(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError err{};
    // The brackets let a bare scalar such as 42 parse; a body like 1,2 yields two elements and
    // counts as unreadable.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        return {};
    return doc.array().first();
}

} // namespace BackendWire
