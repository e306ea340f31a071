#pragma once

// What the program takes from QtNetwork and QtKeychain: the Gemini provider,
// the system's secret store and the single instance's socket. Their libraries
// cost milliseconds at exec, before anything can be shown, so on Linux these
// parts are a module of the program's own that it loads after its first paint
// (or at once, in a start that only hands its command over). Tests and the
// Windows build link them in. Chosen in one place: late_parts().
//
// The module has its own copies of the lower floors' code; what crosses is
// only this interface and the objects it hands out, so no state is shared
// except through them.

#include "app/single_instance.h"
#include "summary/gemini_summary.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KeyStore;
class QObject;
class SummaryProvider;

class LateParts {
public:
    virtual ~LateParts() = default;

    // The Gemini API as the job's provider; `settings` and `waiting` as for
    // GeminiProvider. UI thread.
    virtual std::shared_ptr<SummaryProvider> gemini_provider(std::function<SummarySettings()> settings,
                                                             std::function<std::optional<QString>()> waiting) = 0;
    // The platform's secret store (settings/key_store.h).
    virtual std::unique_ptr<KeyStore> system_key_store() = 0;

    // Listens for later starts' commands on `server_name` (a socket left by a
    // crashed instance is replaced) until `context` goes; `received` runs on
    // the UI thread. False when no socket could be had.
    virtual bool listen_for_commands(const QString& server_name, QObject* context,
                                     std::function<void(InstanceCommand)> received) = 0;
    // Hands `command` to the instance that runs (it may have yet to listen);
    // true once it confirmed.
    virtual bool hand_over(const QString& server_name, InstanceCommand command, int timeout_ms) = 0;

    // At Exit, on the UI thread: requests in flight are aborted and the
    // network thread ends; then the parts' own workers get up to `timeout_ms`
    // to finish. True when they did.
    virtual bool stop(int timeout_ms) = 0;
};

// The parts, loaded on first use. UI thread.
LateParts& late_parts();
// The parts if late_parts() has been called, else none: Exit stops only what started.
LateParts* late_parts_if_loaded();

// Stands in where the parts could not be loaded: every request fails saying
// `why`, the key stays in the settings file, there is no single instance.
std::unique_ptr<LateParts> missing_late_parts(const QString& why);
// The real parts, linked into this binary.
std::unique_ptr<LateParts> linked_late_parts();
