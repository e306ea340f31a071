#pragma once

#include "settings/key_store.h"

#include <QThread>

#include <atomic>
#include <functional>

namespace QKeychain {
class Job;
}

// The Secret Service (GNOME Keyring, KWallet and the like) through QtKeychain.
// Its jobs answer through an event loop, so they all run on one thread of the
// store's own, which outlives every job: QtKeychain queues its jobs on an
// object that belongs to the thread of the first one. The calls wait there.
class KeychainStore : public KeyStore {
public:
    KeychainStore();
    ~KeychainStore() override;

    std::optional<QString> read() override;
    bool write(const QString& key) override;
    void remove() override;
    // Empty once a call has found no store.
    QString name() const override;

private:
    // Makes a job on the store's thread, runs it to its end and hands it to
    // `done` there. Blocks the calling thread meanwhile.
    void run(const std::function<QKeychain::Job*()>& make, const std::function<void(QKeychain::Job&)>& done);

    QThread thread_;
    QObject* home_ = nullptr; // lives on thread_
    std::atomic<bool> absent_{false};
};
