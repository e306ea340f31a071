#pragma once

#include "app/simplify_job.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class ResultOverlay;

// The main window and the owner of the application's shared fields. Every
// field lives on the UI thread; jobs reach it through run_on_ui_thread.
class QuillmereApp : public QMainWindow {
    Q_OBJECT

public:
    explicit QuillmereApp(QWidget* parent = nullptr);
    ~QuillmereApp() override;

    // Shows `message` in the status line, on screen before it returns.
    void log(const QString& message);

    void on_simplify();
    void open_last_summary();
    void open_settings();
    void show_result_overlay(const QString& content, double x, double y);
    void _toggle_last_overlay_ghost();
    void _toggle_root_topmost();
    void _safe_quit();

    // The pending re-assert timer of the main window, or nullptr.
    QTimer* _restick_job() const;

    QPlainTextEdit* text = nullptr;
    QLabel* status = nullptr;
    std::optional<QString> last_summary_file;
    // The newest result overlay; it may have been closed since, so test it.
    QPointer<ResultOverlay> _last_overlay;
    bool _root_topmost_enabled = true;
    QPushButton* _topmost_btn = nullptr;
    // What each simplify job calls outside itself; tests put fakes here.
    SimplifySteps _simplify_steps = default_simplify_steps();

private:
    // One simplify job, on its own thread. It gets the window as a guarded
    // pointer, to be used only on the UI thread, and never throws.
    static void _simplify_task(QPointer<QuillmereApp> app, SimplifySteps steps) noexcept;
};
