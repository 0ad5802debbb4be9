#pragma once

#include <QString>

#include <functional>

// Where the REST client reads the signed-in member's access token.
// The backend client installs the provider when it initialises; until then, and
// whenever nobody is signed in, the token is empty.
class SessionToken
{
public:
    using Provider = std::function<QString()>;
    static void setProvider(Provider provider);
    static QString current();
};
