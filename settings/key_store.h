#pragma once

// Where the API key is kept apart from the settings file: the system's secret
// store. Chosen in one place (system_key_store()); tests put in their own.
//
// A store may be slow (a D-Bus service to start, a keyring to unlock), so its
// calls block: make them on a worker thread, or where a short wait is fine
// (a save the user asked for).

#include <QString>

#include <memory>
#include <optional>

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The stored key; none when nothing is stored or no store answers.
    virtual std::optional<QString> read() = 0;
    // False when no store answers: the key then stays in the settings file.
    virtual bool write(const QString& key) = 0;
    virtual void remove() = 0;
    // How Settings names it ("the system's secret store"); empty when there
    // is none to ask.
    virtual QString name() const = 0;
};

// Keeps nothing: every key goes into the settings file.
class NoKeyStore : public KeyStore {
public:
    std::optional<QString> read() override { return std::nullopt; }
    bool write(const QString&) override { return false; }
    void remove() override {}
    QString name() const override { return {}; }
};

// The store in use. Safe from any thread; the store itself is called from one
// thread at a time.
KeyStore& key_store();
// Replaces it (at start, and in tests).
void set_key_store(std::unique_ptr<KeyStore> store);

// The platform's store: the Credential Manager on Windows, the Secret Service
// (through QtKeychain, where the build has it) elsewhere, else NoKeyStore.
// Needs the QCoreApplication. The program takes it from its late parts
// (app/late_parts.h), after the first paint.
std::unique_ptr<KeyStore> system_key_store();
