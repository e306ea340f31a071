#pragma once

#include "settings/model_lister.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings window: the masked key field, the two model fields, "List
// models", how much the model thinks, the save folder and "Save". A dialog owned by `parent` (so it goes with the main
// window), not modal; it deletes itself when closed, by Escape too, and what
// the fields held goes with it. With a key in force it asks `lister` at once
// which models the key may use; without a lister the model fields are filled
// by hand only. `names` checks a model name before it is saved.
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent, ModelLister lister = {}, ModelNameRules names = {});

    // Saves the trimmed key and the model names (save_settings: each where the
    // value in force came from), confirms and closes. A blank key does nothing; a bad model name or a
    // failed write is reported and changes nothing.
    void save_key();

    // Asks the lister for the models the key in the field may use; the answer
    // fills the model fields' lists, a failure shows in the note below them.
    void list_models();

    // A part another subsystem fills (the global shortcuts, start at login),
    // below the rest.
    void add_section(QWidget* section);

private:
    void show_models(const ModelList& list);
    void show_note(const QString& text);
    QString checked_name(const char* variable, QStringView value) const;
    // The store's answer at start is in force: the key field and Save open.
    void open_key_field();

    ModelLister lister_;
    ModelNameRules names_;
    QLineEdit* entry_ = nullptr; // object name "api_key"
    QComboBox* model_ = nullptr; // "model"
    QComboBox* fallback_model_ = nullptr; // "fallback_model"
    QComboBox* thinking_ = nullptr; // "thinking": GEMINI_THINKING's declared choices
    QPushButton* list_button_ = nullptr; // "list_models"
    QLabel* note_ = nullptr; // "model_note"
    QLabel* place_ = nullptr; // "key_place": where the key is kept
    QLineEdit* save_dir_ = nullptr; // "save_dir"
    QPushButton* save_button_ = nullptr; // "save"
    bool listing_ = false; // a request is out
};
