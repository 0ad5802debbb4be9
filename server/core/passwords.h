#pragma once

#include <QByteArray>
#include <QString>

// Password hashing with argon2id (libsodium's crypto_pwhash_str, interactive limits).
namespace Passwords {

bool init(); // false when libsodium cannot start

QByteArray hash(const QString &password); // empty on failure (out of memory)
bool verify(const QByteArray &hash, const QString &password);

// Spends the time of one verification, so that an unknown address costs what a wrong
// password costs and answers cannot tell them apart.
void burn(const QString &password);

} // namespace Passwords
