#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Where the REST client reads the signed-in member's access token, and how it asks for a
// renewed one after the server refused it (401).
// The backend client installs both when it initialises; until then, and whenever nobody is
// signed in, the token is empty and nothing is renewed.
class SessionToken
{
public:
    using Provider = std::function<QString()>;
    static void setProvider(Provider provider);
    static QString current();

    // renewer(usedToken) renews the session unless it already changed since usedToken was
    // read, and tells whether a token other than usedToken is now there. A dead session ends
    // (the member is signed out); a network failure keeps it and gives false.
    using Renewer = std::function<QCoro::Task<bool>(QString usedToken)>;
    static void setRenewer(Renewer renewer);
    static QCoro::Task<bool> renew(QString usedToken);
};
