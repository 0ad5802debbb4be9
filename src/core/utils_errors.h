#pragma once

#include <QString>

#include <exception>

// The one mapping from any failure of a page's action to a translated sentence, and the
// confirmation of a write that went through the outbox.

// A picture failure, an API failure or any other error, as one sentence.
QString errText(const std::exception &error);
// The same for a caught exception of any type (catch (...) { errText(std::current_exception()) }).
QString errText(std::exception_ptr error);

// The sentence for a raw error text (authentication service, network layer).
QString friendlyError(const QString &message);

// "Saved" when the write reached the server, else "Offline mode · waiting to sync".
QString savedMsg(bool sent);
