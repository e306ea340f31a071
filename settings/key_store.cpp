/*
 * Holds the process's one key store behind a mutex. It starts as a NoKeyStore, and a null
 * replacement becomes one too, so callers find a store there.
 */
#include "settings/key_store.h"

#include <mutex>

namespace {

std::mutex& store_lock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<KeyStore>& current_store()
{
    static std::unique_ptr<KeyStore> store = std::make_unique<NoKeyStore>();
    return store;
}

} // namespace

KeyStore& key_store()
{
    std::lock_guard guard(store_lock());
    return *current_store();
}

void set_key_store(std::unique_ptr<KeyStore> store)
{
    std::lock_guard guard(store_lock());
    current_store() = store ? std::move(store) : std::make_unique<NoKeyStore>();
}
