#include "app/quillmere_app.h"
#include "app/simplify_job.h"
#include "core/worker_threads.h"
#include "settings/api_key.h"
#include "summary/model_list.h"

SummarySettings summary_settings_from_environment()
{
    SummarySettings settings;
    // Read once per job, not trimmed: blanks only is a key and is sent.
    if (const std::optional<std::string> key = read_api_key())
        settings.api_key = QString::fromStdString(*key);
    // Checked by the request, which refuses a bad name before sending.
    const ModelChoice models = read_model_choice();
    settings.first_model = models.first;
    settings.fallback_model = models.fallback;
    settings.base_url = qEnvironmentVariable("GOOGLE_GEMINI_BASE_URL");
    // Qt does not read SSL_CERT_FILE by itself.
    settings.ca_bundle_path = qEnvironmentVariable("SSL_CERT_FILE");
    // The end-to-end tests shorten the overall deadline rather than wait it out.
    bool ok = false;
    const int deadline_ms = qEnvironmentVariableIntValue("QUILLMERE_ATTEMPT_DEADLINE_MS", &ok);
    if (ok && deadline_ms > 0)
        settings.deadline_ms = deadline_ms;
    return settings;
}

SimplifySteps default_simplify_steps()
{
    return {
        [] { return capture_region_to_png(); },
        [](const QString& png_path, const std::function<void(const QString&)>& status) {
            SummaryHooks hooks;
            hooks.status = status;
            return summarize_image(png_path, summary_settings_from_environment(), hooks);
        },
        [](QuillmereApp& app, const QString& summary, QPoint at) { app.show_result_overlay(summary, at); },
        [] { prepare_summary_transport(summary_settings_from_environment()); },
        [](const QString& api_key, std::function<void(const ModelList&)> done) {
            // The key of the window's field, which may not be saved yet.
            SummarySettings settings = summary_settings_from_environment();
            settings.api_key = api_key;
            run_on_worker_thread([settings, done = std::move(done)] {
                ModelList list;
                try {
                    list.names = list_models(settings);
                } catch (const std::exception& e) {
                    list.error = QString::fromUtf8(e.what());
                }
                done(list);
            });
        },
    };
}
