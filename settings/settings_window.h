#pragma once

#include <QWidget>

class QLineEdit;

// The API key window: a label, the masked key field and "Save". A top-level
// window owned by `parent` (so it goes with the main window); it deletes itself
// when closed.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent);

    // Saves the trimmed field to .env and GEMINI_API_KEY, confirms and closes.
    // A blank field does nothing; a failed write is reported and changes nothing.
    void save_key();

private:
    QLineEdit* entry_ = nullptr; // object name "api_key"
};
