/*
 * Wraps libsodium's password hashing: hash() returns the encoded string, which carries its own
 * salt and parameters, and verify() checks a password against that string.
 */
#include "core/passwords.h"

#include <sodium.h>

namespace Passwords {

bool init()
{
    return sodium_init() >= 0;
}

QByteArray hash(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QByteArray(out);
}

bool verify(const QByteArray &hash, const QString &password)
{
    if (hash.isEmpty())
        return false;
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

void burn(const QString &password)
{
    // Hashed once on first use and kept. Verifying against it does the full work for any input,
    // and the result is discarded.
    static const QByteArray dummy = hash(QStringLiteral("zanvelo-timing-equaliser-1"));
    verify(dummy, password);
}

} // namespace Passwords
