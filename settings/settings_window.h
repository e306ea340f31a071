#pragma once

#include <QDialog>

class QLineEdit;

// The API key window: a label, the masked key field and "Save". A dialog
// owned by `parent` (so it goes with the main window), not modal; it deletes
// itself when closed, by Escape too, and what the field held goes with it.
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent);

    // Saves the trimmed field to .env and GEMINI_API_KEY, confirms and closes.
    // A blank field does nothing; a failed write is reported and changes nothing.
    void save_key();

private:
    QLineEdit* entry_ = nullptr; // object name "api_key"
};
