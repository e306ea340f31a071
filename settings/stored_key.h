#pragma once

// The key in the secret store is read once at start, off the UI thread: the
// store may be slow to answer (a D-Bus service to start, a keyring to
// unlock). Until its answer is in force, whoever needs the key waits for it
// instead of going on without one: a request waits (wait()), the settings
// window keeps its key field and Save disabled (finished()).

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <optional>

class StoredKey : public QObject {
    Q_OBJECT

public:
    static StoredKey& instance();

    // An answer is on its way, from a start_reading() still to come (the
    // program reads once its window has painted): whoever needs the key waits
    // from now on.
    void expect_answer();
    // Reads key_store() on a worker thread and puts its answer in force
    // (take_stored_key): it ranks above the settings file and the
    // environment, below the working folder's .env. Nothing new while a read
    // is out.
    void start_reading();

    // True from expect_answer() or start_reading() until the answer is in force.
    bool pending() const;
    // Blocks until it is not pending. Never on the UI thread.
    void wait() const;

signals:
    // The answer is in force (emitted on the UI thread).
    void finished();

private:
    StoredKey() = default;
    void take(const std::optional<QString>& key);

    mutable std::mutex lock_;
    mutable std::condition_variable done_;
    bool pending_ = false;
    bool reading_ = false;
};
