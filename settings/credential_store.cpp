/*
 * Keeps the key as one generic credential in the Windows Credential Manager. Reading, writing and
 * removing share one target name, so a new key replaces the old one. The text travels as UTF-8
 * bytes with an explicit length, and both directions wipe their byte buffer after use.
 */
#include "settings/credential_store.h"

#include "settings/settings_texts.h"

#include <QByteArray>

#include <windows.h>
#include <wincred.h>

namespace {

const wchar_t kTarget[] = L"Quillmere/GEMINI_API_KEY";

} // namespace

std::optional<QString> CredentialStore::read()
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt; // ERROR_NOT_FOUND, or no store for this user
    // Written as UTF-8 below; the bytes are the credential's, not a C string.
    const QString key = QString::fromUtf8(reinterpret_cast<const char*>(credential->CredentialBlob),
                                          qsizetype(credential->CredentialBlobSize));
    // Has to precede CredFree, after which this memory may no longer be touched.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return key;
}

bool CredentialStore::write(const QString& key)
{
    // A named local, since the blob must stay alive and writable until CredWriteW returns.
    QByteArray blob = key.toUtf8();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(kTarget);
    credential.UserName = const_cast<wchar_t*>(L"GEMINI_API_KEY");
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0);
    SecureZeroMemory(blob.data(), size_t(blob.size()));
    return written;
}

void CredentialStore::remove()
{
    // The result is dropped, so removing an absent key passes silently.
    CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0);
}

QString CredentialStore::name() const
{
    return user_text::kCredentialManager;
}
