#include "app/app_texts.h"
#include "app/late_parts.h"
#include "app/main_window.h"
#include "app/simplify_job.h"
#include "settings/key_store.h"
#include "settings/save_folder.h"
#include "settings/settings_in_force.h"
#include "settings/settings_texts.h"
#include "settings/stored_key.h"
#include "summary/provider.h"

namespace {

// The Gemini provider of the late parts, made when first asked for anything:
// the job's steps exist before the first paint, the network libraries after it.
class LateGeminiProvider : public SummaryProvider {
public:
    LateGeminiProvider(std::function<LateParts&()> late, std::function<SummarySettings()> settings,
                       std::function<std::optional<QString>()> waiting)
        : late_(std::move(late))
        , settings_(std::move(settings))
        , waiting_(std::move(waiting))
    {
    }
    SummaryRequest* ask(const QString& image_path, QObject* parent) override
    {
        return real().ask(image_path, parent);
    }
    void prepare() override { real().prepare(); }
    void list_models(const QString& api_key, std::function<void(const ModelList&)> done) override
    {
        real().list_models(api_key, std::move(done));
    }
    void resume() override
    {
        if (real_)
            real_->resume(); // none held before it was made
    }

private:
    SummaryProvider& real()
    {
        if (!real_)
            real_ = late_().gemini_provider(settings_, waiting_);
        return *real_;
    }

    std::function<LateParts&()> late_;
    std::function<SummarySettings()> settings_;
    std::function<std::optional<QString>()> waiting_;
    std::shared_ptr<SummaryProvider> real_;
};

} // namespace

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

SimplifySteps default_simplify_steps(std::function<LateParts&()> late)
{
    auto provider = std::make_shared<LateGeminiProvider>(std::move(late), summary_settings_in_force, []() -> std::optional<QString> {
        if (!StoredKey::instance().pending())
            return std::nullopt;
        const QString store = key_store().name();
        return user_text::waiting_for_key_store(store.isEmpty() ? user_text::kSystemKeyring : store);
    });
    // A request held for the key store goes on once the store has answered.
    QObject::connect(&StoredKey::instance(), &StoredKey::finished, &StoredKey::instance(),
                     [weak = std::weak_ptr<SummaryProvider>(provider)] {
                         if (const auto alive = weak.lock())
                             alive->resume();
                     });
    SimplifySteps steps;
    steps.screen = std::make_shared<SelectionScreenSource>(system_selection_sources());
    steps.provider = provider;
    steps.save_folder = save_folder_in_force;
    steps.show_overlay = [](MainWindow& app, const QString& text, QPoint at) { return app.show_result_overlay(text, at); };
    return steps;
}

ModelLister model_lister(const std::shared_ptr<SummaryProvider>& provider)
{
    if (!provider)
        return {};
    return [provider](const QString& api_key, std::function<void(const ModelList&)> done) {
        provider->list_models(api_key, std::move(done));
    };
}
