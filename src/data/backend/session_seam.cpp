/*
 * Keeps the installed provider and renewer in function-local statics, created on first use;
 * without them current gives an empty token and renew gives false.
 */
#include "data/backend/session_seam.h"

static SessionToken::Provider &provider()
{
    static SessionToken::Provider p;
    return p;
}

static SessionToken::Renewer &renewer()
{
    static SessionToken::Renewer r;
    return r;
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

void SessionToken::setRenewer(Renewer r)
{
    renewer() = std::move(r);
}

QCoro::Task<bool> SessionToken::renew(QString usedToken)
{
    // A copy, so that a setRenewer call while the renewal awaits does not destroy the function
    // being run.
    const Renewer r = renewer();
    if (!r || usedToken.isEmpty())
        co_return false;
    co_return co_await r(std::move(usedToken));
}
