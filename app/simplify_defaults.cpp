#include "app/simplify_job.h"

#include "app/error.h"
#include "app/quillmere_app.h"

// TODO(merge): call take_screenshot_region_to_file() (capture/) and
// summarize_with_gemini_modern() (summary/) here once they are on main.
SimplifySteps default_simplify_steps()
{
    return {
        []() -> Screenshot { throw QuillmereError("Screen capture is not available in this build."); },
        [](const QString&) -> QString { throw QuillmereError("The summary service is not available in this build."); },
        [](QuillmereApp& app, const QString& summary, int x, int y) { app.show_result_overlay(summary, x, y); },
    };
}
