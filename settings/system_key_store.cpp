/*
 * Chooses the key store at build time, falling back to NoKeyStore when neither macro is defined,
 * so the caller gets an object in every build.
 */
#include "settings/key_store.h"

#if defined(QUILLMERE_CREDENTIAL_STORE)
#include "settings/credential_store.h"
#elif defined(QUILLMERE_KEYCHAIN_STORE)
#include "settings/keychain_store.h"
#endif

std::unique_ptr<KeyStore> system_key_store()
{
#if defined(QUILLMERE_CREDENTIAL_STORE)
    return std::make_unique<CredentialStore>();
#elif defined(QUILLMERE_KEYCHAIN_STORE)
    return std::make_unique<KeychainStore>();
#else
    return std::make_unique<NoKeyStore>();
#endif
}
