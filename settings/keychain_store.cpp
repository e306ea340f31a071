/*
 * Keeps the API key in the system's secret store through QtKeychain, turning its asynchronous jobs
 * into blocking calls. Reading, writing and removing each hand run() one function that makes a job
 * and one that takes its result. Both run on the store's own thread while the caller waits. Reads
 * and writes also record in an atomic flag whether the store answered, and name() reports from
 * that flag without asking the store.
 */
#include "settings/keychain_store.h"

#include "settings/settings_texts.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <qt6keychain/keychain.h>

#include <future>

namespace {

Q_LOGGING_CATEGORY(keychain_log, "quillmere.keychain")

const QString kService = QStringLiteral("Quillmere");
const QString kEntry = QStringLiteral("GEMINI_API_KEY");

// Whether the error means that no store answered (as opposed to an answer
// such as "nothing stored").
bool no_store(QKeychain::Error error)
{
    // A missing entry is still an answer: a first read with nothing stored keeps the store's name
    // on show.
    switch (error) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound: return false;
    default: return true;
    }
}

} // namespace

KeychainStore::KeychainStore()
{
    thread_.setObjectName(QStringLiteral("keychain"));
    home_ = new QObject;
    home_->moveToThread(&thread_);
    // home_ has no parent, so the end of its thread is what deletes it.
    QObject::connect(&thread_, &QThread::finished, home_, &QObject::deleteLater);
    thread_.start();
}

KeychainStore::~KeychainStore()
{
    // The loop must have ended before the member thread_ is destroyed, since Qt aborts when a
    // running QThread is destroyed.
    thread_.quit();
    thread_.wait();
}

void KeychainStore::run(const std::function<QKeychain::Job*()>& make,
                        const std::function<void(QKeychain::Job&)>& done)
{
    // On thread_ itself the wait below would block the very event loop that has to deliver the
    // job's result.
    Q_ASSERT(QThread::currentThread() != &thread_);
    std::promise<void> finished;
    QMetaObject::invokeMethod(home_, [&] {
        QKeychain::Job* job = make();
        // The job must outlive its finished signal, as done reads its error and data; deleteLater
        // then frees it.
        job->setAutoDelete(false);
        job->setInsecureFallback(false); // never a plain file of QtKeychain's own
        QObject::connect(job, &QKeychain::Job::finished, home_, [&, job] {
            done(*job);
            job->deleteLater();
            // Comes after done, so whatever done wrote into the caller's locals is complete when
            // the wait returns.
            finished.set_value();
        });
        job->start();
    });
    finished.get_future().wait();
}

std::optional<QString> KeychainStore::read()
{
    std::optional<QString> key;
    run(
        [] {
            auto* job = new QKeychain::ReadPasswordJob(kService);
            job->setKey(kEntry);
            return job;
        },
        [&](QKeychain::Job& job) {
            const QKeychain::Error error = job.error();
            absent_ = no_store(error);
            if (error == QKeychain::NoError)
                key = static_cast<QKeychain::ReadPasswordJob&>(job).textData();
            else if (error != QKeychain::EntryNotFound)
                qCInfo(keychain_log, "No secret store to read from: %s", qPrintable(job.errorString()));
        });
    return key;
}

bool KeychainStore::write(const QString& key)
{
    bool written = false;
    run(
        [&] {
            auto* job = new QKeychain::WritePasswordJob(kService);
            job->setKey(kEntry);
            job->setTextData(key);
            return job;
        },
        [&](QKeychain::Job& job) {
            written = job.error() == QKeychain::NoError;
            // Set afresh by each read and write, so a later success brings the name back.
            absent_ = !written;
            if (!written)
                qCInfo(keychain_log, "The secret store kept no key: %s", qPrintable(job.errorString()));
        });
    return written;
}

void KeychainStore::remove()
{
    run(
        [] {
            auto* job = new QKeychain::DeletePasswordJob(kService);
            job->setKey(kEntry);
            return job;
        },
        [](QKeychain::Job&) {});
}

QString KeychainStore::name() const
{
    return absent_ ? QString() : user_text::kSystemKeyring;
}
