/*
 * Loads or creates, under a lock file in the data folder, the signing secret and an anonymous
 * token signed by it. When the secret is missing, a new one is generated and written, and the old
 * anon key file is removed so that a fresh key gets signed. The anon key is then read or signed,
 * and finally verified against the secret, so a pair that does not match is reported rather than
 * returned.
 */
#include "core/keys.h"

#include "core/clock.h"
#include "core/jwt.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLockFile>

#include <sodium.h>

namespace {

const char kSecretFile[] = "jwt-secret";
const char kAnonFile[] = "anon-key";
// Ten 365-day years in seconds: 315,360,000.
constexpr qint64 kAnonLifetimeSecs = 10LL * 365 * 24 * 3600;

bool readFile(const QString &path, QByteArray *out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.readAll().trimmed();
    // A file holding only whitespace counts as missing.
    return !out->isEmpty();
}

// Written under a temporary name with its final permissions from the start, then renamed, so
// that no reader ever sees a half-written or world-readable file.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms,
               QString *error)
{
    const QString temp = path + QStringLiteral(".tmp");
    // Clears a temp file left by an interrupted run, since NewOnly below refuses a file that
    // already exists.
    QFile::remove(temp);
    QFile f(temp);
    // write must report bytes.size() + 1, counting the appended newline.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, perms) ||
        f.write(bytes + '\n') != bytes.size() + 1 || !f.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(temp, f.errorString());
        return false;
    }
    f.close();
    if (!QFile::rename(temp, path)) {
        *error = QStringLiteral("cannot create %1").arg(path);
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace

ServerKeys ServerKeys::loadOrCreate(const QString &dataDir, QString *error)
{
    ServerKeys keys;
    QDir dir(dataDir);
    if (!dir.exists()) {
        if (!QDir().mkpath(dataDir)) {
            *error = QStringLiteral("cannot create the data folder %1").arg(dataDir);
            return keys;
        }
        // The folder holds password hashes and the signing secret: its owner only.
        QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    }
    QLockFile lock(dir.filePath(QStringLiteral("keys.lock")));
    // A lock file older than 10 s counts as stale and can be taken over; tryLock waits up to 10 s
    // for a live holder.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000)) {
        *error = QStringLiteral("the data folder %1 is locked").arg(dataDir);
        return keys;
    }
    const QString secretPath = dir.filePath(QLatin1String(kSecretFile));
    const QString anonPath = dir.filePath(QLatin1String(kAnonFile));
    if (!readFile(secretPath, &keys.secret)) {
        if (sodium_init() < 0) {
            *error = QStringLiteral("libsodium cannot start");
            return {};
        }
        // 48 random bytes become a 64-character base64 secret; the raw bytes are wiped once
        // encoded.
        QByteArray raw(48, Qt::Uninitialized);
        randombytes_buf(raw.data(), size_t(raw.size()));
        keys.secret = raw.toBase64();
        sodium_memzero(raw.data(), size_t(raw.size()));
        if (!writeFile(secretPath, keys.secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                       error))
            return {};
        QFile::remove(anonPath); // a key signed by an older secret is worthless
    }
    if (!readFile(anonPath, &keys.anonKey)) {
        const qint64 now = Clock::nowSecs();
        keys.anonKey =
            Jwt::sign(QJsonObject{{QStringLiteral("iss"), QStringLiteral("zanvelo-server")},
                                  {QStringLiteral("role"), QStringLiteral("anon")},
                                  {QStringLiteral("iat"), now},
                                  {QStringLiteral("exp"), now + kAnonLifetimeSecs}},
                      keys.secret);
        if (!writeFile(anonPath, keys.anonKey,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther,
                       error))
            return {};
    }
    // Also rejects an anon key that has expired or was signed by another secret.
    if (!Jwt::verify(keys.anonKey, keys.secret, Clock::nowSecs()).ok()) {
        *error = QStringLiteral("%1 does not match %2; delete it to make a new one")
                     .arg(anonPath, secretPath);
        return {};
    }
    return keys;
}
