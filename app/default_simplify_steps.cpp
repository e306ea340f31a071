#include "app/app_texts.h"
#include "app/main_window.h"
#include "app/simplify_job.h"
#include "core/worker_threads.h"
#include "settings/key_store.h"
#include "settings/save_folder.h"
#include "settings/settings_in_force.h"
#include "settings/settings_texts.h"
#include "settings/stored_key.h"
#include "summary/model_list.h"

SummarySettings summary_settings_in_force()
{
    // One copy per job: a save meanwhile changes the next job, not half of this one.
    const SettingValues values = settings_in_force();
    SummarySettings settings;
    // Not trimmed: blanks only is a key and is sent.
    settings.api_key = values.value("GEMINI_API_KEY").value_or(QString());
    // Checked by the request, which refuses a bad name before sending.
    settings.first_model = values.value_or_default("GEMINI_MODEL");
    settings.fallback_model = values.value_or_default("GEMINI_FALLBACK_MODEL");
    settings.base_url = values.value_or_default("GOOGLE_GEMINI_BASE_URL");
    // Qt does not read SSL_CERT_FILE by itself.
    settings.ca_bundle_path = values.value("SSL_CERT_FILE").value_or(QString());
    // The end-to-end tests shorten the overall deadline rather than wait it out.
    bool ok = false;
    const int deadline_ms = values.value("QUILLMERE_ATTEMPT_DEADLINE_MS").value_or(QString()).toInt(&ok);
    if (ok && deadline_ms > 0)
        settings.deadline_ms = deadline_ms;
    // Checked by the request, as the model names are.
    settings.thinking = values.value_or_default("GEMINI_THINKING");
    return settings;
}

SimplifySteps default_simplify_steps()
{
    return {
        [] { return capture_region_to_png(save_folder_in_force()); },
        [](const QString& png_path, const std::function<void(const QString&)>& on_text,
           const std::function<void(const QString&)>& status) {
            // Never "no key" while the store has yet to answer.
            StoredKey& stored = StoredKey::instance();
            if (stored.pending()) {
                const QString store = key_store().name();
                status(user_text::waiting_for_key_store(store.isEmpty() ? user_text::kSystemKeyring : store));
                stored.wait();
            }
            SummaryHooks hooks;
            hooks.status = status;
            return explain_image(png_path, summary_settings_in_force(), hooks, on_text);
        },
        [](MainWindow& app, const QString& text, QPoint at) { return app.show_result_overlay(text, at); },
        [] { prepare_summary_transport(summary_settings_in_force()); },
        [](const QString& api_key, std::function<void(const ModelList&)> done) {
            // The key of the window's field, which may not be saved yet.
            SummarySettings settings = summary_settings_in_force();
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
