#pragma once

#include "data/api_client.h"

#include <QString>

#include <optional>

// The failure of every call of the backend client (auth, table queries, storage).
// It is an ApiException, so that the error mapping and the outbox treat it alike:
// `status` is the HTTP status (0 when no HTTP answer was obtained), `message` the
// server's text, `code` its machine-readable code.
class BackendException : public ApiException
{
public:
    BackendException(int status, QString message, std::optional<QString> code = std::nullopt,
                     QString storageStatus = QString())
        : ApiException(status, std::move(message), std::move(code))
        , storageStatus(std::move(storageStatus))
    {}

    // Storage refusals only: the storage's own status text ("404", "413", "403" …), which
    // differs from the HTTP status (400 for most refusals). Empty for every other failure.
    QString storageStatus;
    // Table queries only: the database's explanation, when it gives one.
    QString details;
    QString hint;

    bool isStorageRefusal() const { return !storageStatus.isEmpty(); }
};
