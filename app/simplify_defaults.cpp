/*
 * Fills SimplifySteps by position with the screenshot, summary, overlay and transport calls, so
 * their order must match the struct's fields.
 */
#include "app/simplify_job.h"

#include "app/quillmere_app.h"
#include "summary/gemini_summary.h"

SimplifySteps default_simplify_steps()
{
    return {
        [] { return take_screenshot_region_to_file(); },
        [](const QString& png_path) { return summarize_with_gemini_modern(png_path); },
        [](QuillmereApp& app, const QString& summary, int x, int y) { app.show_result_overlay(summary, x, y); },
        prepare_gemini_transport,
    };
}
