#include "app/simplify_job.h"

#include "app/error.h"
#include "app/quillmere_app.h"
#include "summary/gemini_summary.h"

// TODO(merge): call take_screenshot_region_to_file() (capture/) here once it
// is on main.
SimplifySteps default_simplify_steps()
{
    return {
        []() -> Screenshot { throw QuillmereError("Screen capture is not available in this build."); },
        [](const QString& png_path) { return summarize_with_gemini_modern(png_path); },
        [](QuillmereApp& app, const QString& summary, int x, int y) { app.show_result_overlay(summary, x, y); },
    };
}
