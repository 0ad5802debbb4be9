/*
 * Implements the two credential stores: an in-memory hash whose unavailable flag makes every call
 * throw, and a QtKeychain-backed store. Each keychain call builds a job for the service and key
 * and runs it until its finished signal. It then maps the job's error: not-found becomes none on
 * read and is ignored on remove, and any other error throws CredentialStoreError carrying the
 * job's error string.
 */
#include "platform/credential_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {
CredentialStoreError unavailable()
{
    return CredentialStoreError("credential store unavailable");
}

// Jobs are deleted later, never while their finished signal is still being delivered.
struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template<typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template<typename J> JobPtr<J> makeJob(const QString &service, const QString &key)
{
    JobPtr<J> job(new J(service));
    // Auto-delete is off so the JobPtr owns the job and it outlives run(), which lets its error
    // and data be read afterwards.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // a secret never lands in a plain settings file
    job->setKey(key);
    return job;
}

// Starts the job and waits for it to finish.
QCoro::Task<> run(QKeychain::Job *job)
{
    // The awaiter is set up before start() so that a finished signal emitted during start() is not
    // lost.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

CredentialStoreError failure(const QKeychain::Job &job)
{
    return CredentialStoreError(job.errorString().toStdString());
}
} // namespace

QCoro::Task<std::optional<QByteArray>> MemoryCredentialStore::read(QString key)
{
    // The throw happens inside the coroutine, so callers see it when they await the task, not when
    // they call.
    if (m_unavailable)
        throw unavailable();
    const auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QByteArray secret)
{
    if (m_unavailable)
        throw unavailable();
    m_items.insert(key, secret);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    if (m_unavailable)
        throw unavailable();
    m_items.remove(key);
    co_return;
}

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QByteArray>> KeychainCredentialStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
    co_return job->binaryData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QByteArray secret)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setBinaryData(secret);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure(*job);
}
