#pragma once

#include "app/simplify_job.h"

#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class ResultOverlay;
class SettingsWindow;

// The main window and the owner of the application's shared state. All of it
// lives on the UI thread, and so do its jobs.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `steps` are what each simplify job calls outside itself.
    explicit MainWindow(SimplifySteps steps, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows `message` in the status line, on screen before it returns.
    void show_status(const QString& message);
    // A job's result: the text area shows it, Open Last Summary opens the file
    // (none when it could not be written: the previous one stays).
    void show_explanation(const QString& text, const std::optional<QString>& explanation_file);
    std::optional<QString> last_explanation_file() const { return last_explanation_file_; }
    // More of the explanation being written, added to the text area; while
    // the window is hidden or minimised, once it shows again.
    void append_explanation_text(const QString& text);
    // Open Last Summary opens `explanation_file` from now on.
    void remember_explanation_file(const QString& explanation_file) { last_explanation_file_ = explanation_file; }

    // Select & Simplify: starts a job (SimplifyJob) and returns at once.
    void start_simplify_job();
    void open_last_explanation();
    void open_settings();
    // At most one result overlay: the previous one goes first.
    ResultOverlay* show_result_overlay(const QString& content, QPointF at);
    // Alt+G: the newest overlay's Ghost-mode, if it is still open.
    void toggle_ghost_mode();
    void toggle_always_on_top();
    // What a second start of the program asks for: the window in front, or a
    // selection (the open one in front, if there is one).
    void bring_to_front();
    void select_from_outside();

    // With a tray icon to come back from, closing the window only hides it
    // (hidden_to_tray() the first time); exit_program() ends either way.
    void set_hide_on_close(bool on) { hide_on_close_ = on; }
    void exit_program();

signals:
    // A settings window has just been made; other parts may add to it.
    void settings_opened(SettingsWindow* window);
    void hidden_to_tray();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void add_held_text();

    SimplifySteps steps_;
    QPlainTextEdit* text_ = nullptr;
    // Written while nobody could see it: added once the window shows.
    QString held_text_;
    QLabel* status_ = nullptr;
    QPushButton* always_on_top_button_ = nullptr;
    bool always_on_top_ = true;
    std::optional<QString> last_explanation_file_;
    // The newest result overlay; it may have been closed since, so test it.
    QPointer<ResultOverlay> last_overlay_;
    bool hide_on_close_ = false;
    bool exiting_ = false;
    bool hidden_once_ = false;
    // Jobs between their start and the end of their selection: a shortcut
    // pressed before the selection window is up must not start a second one.
    int selecting_ = 0;
};
