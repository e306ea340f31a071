/*
 * Fetches the stored key on a worker thread and lets other threads block until it is there. lock_
 * guards both flags, and done_ wakes the waiters once pending_ falls.
 */
#include "settings/stored_key.h"

#include "core/worker_threads.h"
#include "settings/key_store.h"
#include "settings/settings_in_force.h"
#include "settings/settings_load.h"

#include <QCoreApplication>

StoredKey& StoredKey::instance()
{
    static StoredKey* stored = [] {
        auto* object = new StoredKey;
        // Signals are queued to the UI thread; it lives as long as the process.
        if (QCoreApplication* app = QCoreApplication::instance())
            object->moveToThread(app->thread());
        return object;
    }();
    return *stored;
}

void StoredKey::expect_answer()
{
    std::lock_guard guard(lock_);
    pending_ = true;
}

void StoredKey::start_reading()
{
    {
        std::lock_guard guard(lock_);
        // pending_ cannot serve for this test: expect_answer() sets it before any read has begun,
        // and the first read would then be skipped.
        if (reading_)
            return;
        reading_ = true;
        pending_ = true;
    }
    run_on_worker_thread([this] { take(key_store().read()); });
}

void StoredKey::take(const std::optional<QString>& key)
{
    // In force before pending_ is cleared, so a thread returning from wait() already finds the key
    // in the settings.
    change_settings_in_force([&](SettingValues& values) { take_stored_key(values, key); });
    {
        std::lock_guard guard(lock_);
        pending_ = false;
        reading_ = false;
    }
    done_.notify_all();
    QMetaObject::invokeMethod(this, &StoredKey::finished, Qt::QueuedConnection);
}

bool StoredKey::pending() const
{
    std::lock_guard guard(lock_);
    return pending_;
}

void StoredKey::wait() const
{
    std::unique_lock guard(lock_);
    done_.wait(guard, [this] { return !pending_; });
}
