#include "data/backend/session_seam.h"

static SessionToken::Provider &provider()
{
    static SessionToken::Provider p;
    return p;
}

void SessionToken::setProvider(Provider p)
{
    provider() = std::move(p);
}

QString SessionToken::current()
{
    const auto &p = provider();
    return p ? p() : QString();
}
