/*
 * Implements the late parts with code linked straight into the binary, where nothing has to be
 * loaded at run time. late_parts() builds a single object on first call and keeps it;
 * late_parts_if_loaded() reports that object, or null before then, without building it.
 */
#include "app/late_parts.h"

#include "app/single_instance.h"
#include "core/network_thread.h"
#include "core/worker_threads.h"
#include "settings/key_store.h"
#include "summary/gemini_provider.h"

#include <QPointer>

namespace {

class LinkedLateParts : public LateParts {
public:
    std::shared_ptr<SummaryProvider> gemini_provider(std::function<SummarySettings()> settings,
                                                     std::function<std::optional<QString>()> waiting) override
    {
        return std::make_shared<GeminiProvider>(std::move(settings), std::move(waiting));
    }

    // The leading :: picks the free function; without it the name would find this method and call
    // itself.
    std::unique_ptr<KeyStore> system_key_store() override { return ::system_key_store(); }

    bool listen_for_commands(const QString& server_name, QObject* context,
                             std::function<void(InstanceCommand)> received) override
    {
        // `context` is passed as the owner, so a listening instance stays after this returns; one
        // that failed to listen is deleted below.
        auto* instance = new SingleInstance(server_name, context);
        QObject::connect(instance, &SingleInstance::command_received, context, std::move(received));
        if (instance->listen())
            return true;
        delete instance;
        return false;
    }

    bool hand_over(const QString& server_name, InstanceCommand command, int timeout_ms) override
    {
        return SingleInstance(server_name).hand_over_to_running(command, timeout_ms)
            == SingleInstance::Role::Delivered;
    }

    bool stop(int timeout_ms) override
    {
        stop_network_thread();
        return wait_for_worker_threads(timeout_ms);
    }
};

LateParts* linked = nullptr;

} // namespace

std::unique_ptr<LateParts> linked_late_parts()
{
    return std::make_unique<LinkedLateParts>();
}

// Where the parts are linked in (tests, Windows): these very ones.
LateParts& late_parts()
{
    static const std::unique_ptr<LateParts> parts = [] {
        auto made = linked_late_parts();
        // Noted while the static is being initialised, so asking whether the parts exist never
        // creates them.
        linked = made.get();
        return made;
    }();
    return *parts;
}

LateParts* late_parts_if_loaded()
{
    return linked;
}
