#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// The store of secrets that must survive a restart (the sign-in session). Production uses
// the operating system's credential store; tests use the in-memory one, so that no test
// writes a token to disk in the clear.
class CredentialStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // The secret stored under key, or none when there is none.
    // Throws CredentialStoreError when the store cannot be reached.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    // Throws CredentialStoreError when the secret could not be stored.
    virtual QCoro::Task<> write(QString key, QByteArray secret) = 0;
    // Removing a key that does not exist is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Secrets kept in memory for the life of the object (tests, and a fallback nowhere else).
class MemoryCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray secret) override;
    QCoro::Task<> remove(QString key) override;

    // Test seams: what is stored now, and a store that refuses every call.
    const QHash<QString, QByteArray> &items() const { return m_items; }
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }

private:
    QHash<QString, QByteArray> m_items;
    bool m_unavailable = false;
};

// The operating system's credential store (Secret Service on Linux, Credential Manager on
// Windows, Keychain on macOS) through QtKeychain. Never falls back to a plain file.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service);

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray secret) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};
