#pragma once

#include <QByteArray>
#include <QString>

// The data folder's signing secret and public key. The secret (random, file mode 0600) signs
// every token of this server; the anon key is an HS256 token with role "anon", the public key
// that programs built against this folder carry.
struct ServerKeys
{
    QByteArray secret;
    QByteArray anonKey;

    // Reads the keys of `dataDir`, creating the folder and the keys the first time. Safe while
    // another process does the same (a lock file orders them). Empty keys and `error` set on
    // failure.
    static ServerKeys loadOrCreate(const QString &dataDir, QString *error);
};
