#include "app/simplify_job.h"

#include "app/quillmere_app.h"
#include "capture/screenshot_file.h"
#include "summary/gemini_summary.h"

SimplifySteps default_simplify_steps()
{
    return {
        []() -> Screenshot {
            const ScreenshotFile file = take_screenshot_region_to_file();
            return Screenshot{file.name, file.ax, file.ay};
        },
        [](const QString& png_path) { return summarize_with_gemini_modern(png_path); },
        [](QuillmereApp& app, const QString& summary, int x, int y) { app.show_result_overlay(summary, x, y); },
    };
}
