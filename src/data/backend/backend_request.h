#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <initializer_list>
#include <optional>
#include <utility>

// One HTTP request of the backend client, before the key and the session are added.
// Builders produce it so that tests can compare it with the wire format exactly.
struct BackendRequest
{
    using Header = std::pair<QByteArray, QByteArray>;

    QByteArray verb;
    QUrl url;
    QList<Header> headers; // besides apikey and Authorization, in the order they are sent
    std::optional<QByteArray> body;

    QByteArray header(QByteArrayView name) const;
    // The path and query exactly as they go on the wire.
    QByteArray target() const;
};

namespace BackendWire {

using Query = QList<std::pair<QByteArray, QByteArray>>; // already encoded
// A query from pairs written in place: query({{"grant_type", "password"}}).
inline Query query(std::initializer_list<std::pair<QByteArray, QByteArray>> items)
{
    return Query(items);
}

// Percent-encodes text for a URL query or path segment. Only unreserved characters and
// those in `keep` stay in the clear, so that caller data can never add a parameter,
// a filter or a path segment.
QByteArray encode(const QString &text, const QByteArray &keep = QByteArray());

// base + path + "?" + query, with the query kept exactly as encoded.
QUrl url(const QString &base, const QString &path, const Query &query = {});

// JSON text of any value (scalars included), and back (null for an empty or unreadable body).
QByteArray toJson(const QJsonValue &value);
QJsonValue fromJson(const QByteArray &body);

} // namespace BackendWire
