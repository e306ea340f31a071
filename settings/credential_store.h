#pragma once

#include "settings/key_store.h"

// The Windows Credential Manager: a generic credential of this user, kept on
// this computer ("Quillmere/GEMINI_API_KEY"). Its calls answer at once.
class CredentialStore : public KeyStore {
public:
    std::optional<QString> read() override;
    bool write(const QString& key) override;
    void remove() override;
    QString name() const override;
};
