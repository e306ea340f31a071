#include "settings/settings_window.h"

#include "core/error.h"
#include "core/look.h"
#include "core/message_box.h"
#include "settings/api_key.h"
#include "settings/key_store.h"
#include "settings/model_settings.h"
#include "settings/settings_save.h"
#include "settings/settings_texts.h"
#include "settings/stored_key.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kEntryChars = 60;
// A longer note (an error page, say) is cut: the window stays its size.
constexpr qsizetype kNoteChars = 300;

// Widens the field to `chars` average character widths of its font, keeping
// the frame and inner margins its own size hint adds around the text.
void set_width_in_chars(QLineEdit* entry, int chars)
{
    const QFontMetrics metrics(entry->font());
    const int hint_text = 17 * metrics.horizontalAdvance(QLatin1Char('x')); // QLineEdit's own hint
    const int chrome = entry->sizeHint().width() - hint_text;
    entry->setFixedWidth(chars * metrics.averageCharWidth() + chrome);
}

QLabel* field_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ui_font(10));
    return label;
}

// The list shows a moving alias with what it does; picking it still puts
// the bare name into the field.
class ModelItemDelegate : public QStyledItemDelegate {
public:
    ModelItemDelegate(std::function<bool(QStringView)> is_moving_alias, QObject* parent)
        : QStyledItemDelegate(parent)
        , is_moving_alias_(std::move(is_moving_alias))
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (is_moving_alias_ && is_moving_alias_(option->text))
            option->text = user_text::follows_newest_release(option->text);
    }

private:
    std::function<bool(QStringView)> is_moving_alias_;
};

QComboBox* model_field(const QString& object_name, const QString& accessible_name, const QString& value,
                       const ModelNameRules& rules, QWidget* parent)
{
    auto* field = new QComboBox(parent);
    field->setObjectName(object_name);
    field->setAccessibleName(accessible_name);
    field->setEditable(true);
    field->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would turn a typed "gemini-2.5-pro" into a longer
    // listed name on leaving the field.
    field->setCompleter(nullptr);
    field->setItemDelegate(new ModelItemDelegate(rules.is_moving_alias, field));
    field->setEditText(value);
    return field;
}

// The listed names in the field's list; what the field shows stays.
void fill(QComboBox* field, const QStringList& names, const ModelNameRules& rules)
{
    const QString text = field->currentText();
    field->clear();
    field->addItems(names);
    for (int i = 0; i < field->count(); ++i) {
        if (rules.is_moving_alias && rules.is_moving_alias(names[i]))
            field->setItemData(i, user_text::follows_newest_release(names[i]), Qt::ToolTipRole);
    }
    field->setEditText(text);
}

// A setting of a few declared values: their labels in a list, the value in
// force chosen (its default when the value is none of them).
QComboBox* choice_field(Setting setting, const QString& object_name, const QString& accessible_name, QWidget* parent)
{
    auto* field = new QComboBox(parent);
    field->setObjectName(object_name);
    field->setAccessibleName(accessible_name);
    const QString value = settings_in_force().value_or_default(setting).trimmed();
    for (const SettingChoice& choice : setting.declaration().choices)
        field->addItem(choice.label.toString(), choice.value.toString());
    int current = field->findData(value.toLower());
    if (current < 0)
        current = field->findData(setting.declaration().default_value.toString());
    field->setCurrentIndex(current);
    return field;
}

} // namespace

SettingsWindow::SettingsWindow(QWidget* parent, ModelLister lister, ModelNameRules names)
    : QDialog(parent)
    , lister_(std::move(lister))
    , names_(std::move(names))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(user_text::kSettingsWindowTitle);
    setAccessibleName(user_text::kSettingsWindowTitle);

    auto* label = field_label(QStringLiteral("GEMINI_API_KEY:"), this);

    entry_ = new QLineEdit(this);
    entry_->setObjectName(QStringLiteral("api_key"));
    entry_->setAccessibleName(user_text::kApiKeyFieldName);
    entry_->setEchoMode(QLineEdit::Password);
    entry_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // '*'
    set_width_in_chars(entry_, kEntryChars);
    if (const auto key = read_api_key())
        entry_->setText(QString::fromStdString(*key));

    // Where the key is kept: a saved key must never surprise anyone.
    place_ = new QLabel(key_place(settings_in_force(), settings_places(), key_store()), this);
    place_->setObjectName(QStringLiteral("key_place"));
    place_->setWordWrap(true);
    place_->setTextFormat(Qt::PlainText);
    place_->setFixedWidth(entry_->minimumWidth());

    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("save"));
    save->setAutoDefault(false); // Enter in a field does not save
    connect(save, &QPushButton::clicked, this, &SettingsWindow::save_key);
    save_button_ = save;

    const ModelChoice models = read_model_choice();
    auto* model_label = field_label(QStringLiteral("%1:").arg(QLatin1String(kModelVariable)), this);
    model_ = model_field(QStringLiteral("model"), user_text::kModelFieldName, models.first, names_, this);
    auto* fallback_label = field_label(QStringLiteral("%1:").arg(QLatin1String(kFallbackModelVariable)), this);
    fallback_model_ =
        model_field(QStringLiteral("fallback_model"), user_text::kFallbackModelFieldName, models.fallback, names_, this);
    for (QComboBox* field : {model_, fallback_model_})
        field->setFixedWidth(entry_->minimumWidth());
    auto* thinking_label = field_label(QStringLiteral("GEMINI_THINKING:"), this);
    thinking_ =
        choice_field(Setting("GEMINI_THINKING"), QStringLiteral("thinking"), user_text::kThinkingFieldName, this);
    thinking_->setFixedWidth(entry_->minimumWidth());

    list_button_ = new QPushButton(user_text::kListModelsButton, this);
    list_button_->setObjectName(QStringLiteral("list_models"));
    list_button_->setAutoDefault(false);
    connect(list_button_, &QPushButton::clicked, this, &SettingsWindow::list_models);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("model_note"));
    note_->setWordWrap(true);
    note_->setFixedWidth(entry_->minimumWidth());
    note_->setTextFormat(Qt::PlainText); // a server's error text is not markup
    note_->hide();

    // "Save in": empty keeps the rule (save_folder.h) the placeholder states.
    auto* save_dir_label = field_label(user_text::kSaveInLabel, this);
    save_dir_ = new QLineEdit(this);
    save_dir_->setObjectName(QStringLiteral("save_dir"));
    save_dir_->setAccessibleName(user_text::kSaveInName);
    save_dir_->setPlaceholderText(user_text::kSaveInPlaceholder);
    save_dir_->setText(QDir::toNativeSeparators(settings_in_force().value_or_default("QUILLMERE_SAVE_DIR")));
    auto* browse = new QPushButton(user_text::kBrowseButton, this);
    browse->setObjectName(QStringLiteral("browse_save_dir"));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, user_text::kSaveInName, save_dir_->text());
        if (!chosen.isEmpty())
            save_dir_->setText(QDir::toNativeSeparators(chosen));
    });
    auto* save_dir_row = new QWidget(this);
    auto* save_dir_layout = new QHBoxLayout(save_dir_row);
    save_dir_layout->setContentsMargins(0, 0, 0, 0);
    save_dir_layout->addWidget(save_dir_, 1);
    save_dir_layout->addWidget(browse);
    save_dir_row->setFixedWidth(entry_->minimumWidth());

    // Keyboard order as on screen: Save after the model fields.
    setTabOrder(entry_, model_);
    setTabOrder(model_, fallback_model_);
    setTabOrder(fallback_model_, list_button_);
    setTabOrder(list_button_, thinking_);
    setTabOrder(thinking_, save_dir_);
    setTabOrder(save_dir_, browse);
    setTabOrder(browse, save);

    // Each widget centred at its natural size; space: labels 8 above and
    // below, fields 10 left and right, buttons 10 above and below.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 10);
    column->setSpacing(0);
    const auto add_field = [column](QWidget* field) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(field, 0, Qt::AlignHCenter);
        column->addLayout(row);
    };
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    add_field(entry_);
    column->addSpacing(4);
    add_field(place_);
    for (auto [caption, field] :
         {std::pair<QLabel*, QWidget*>{model_label, model_}, {fallback_label, fallback_model_}}) {
        column->addSpacing(8);
        column->addWidget(caption, 0, Qt::AlignHCenter);
        column->addSpacing(8);
        add_field(field);
    }
    column->addSpacing(10);
    column->addWidget(list_button_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    add_field(note_);
    column->addSpacing(8);
    column->addWidget(thinking_label, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    add_field(thinking_);
    column->addSpacing(8);
    column->addWidget(save_dir_label, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    add_field(save_dir_row);
    column->addSpacing(10);
    column->addWidget(save, 0, Qt::AlignHCenter);

    // The store's answer at start may still be out: neither show nor save a
    // key until it is in (a save now could overwrite the stored one).
    StoredKey& stored = StoredKey::instance();
    connect(&stored, &StoredKey::finished, this, &SettingsWindow::open_key_field);
    if (stored.pending()) {
        entry_->clear();
        entry_->setEnabled(false);
        save->setEnabled(false);
        const QString store = key_store().name();
        place_->setText(user_text::key_store_reading(store.isEmpty() ? user_text::kSystemKeyring : store));
        return;
    }

    if (lister_ && !entry_->text().trimmed().isEmpty())
        list_models();
}

void SettingsWindow::open_key_field()
{
    if (entry_->isEnabled())
        return; // this window opened after the answer
    entry_->setEnabled(true);
    save_button_->setEnabled(true);
    if (const auto key = read_api_key())
        entry_->setText(QString::fromStdString(*key));
    place_->setText(key_place(settings_in_force(), settings_places(), key_store()));
    if (lister_ && !entry_->text().trimmed().isEmpty())
        list_models();
}

void SettingsWindow::add_section(QWidget* section)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addSpacing(14);
    column->addWidget(section);
}

void SettingsWindow::list_models()
{
    if (!lister_)
        return;
    const QString key = entry_->text().trimmed();
    if (key.isEmpty()) {
        show_note(user_text::kListNeedsKey);
        return;
    }
    if (listing_)
        return; // one request at a time; the button stays enabled, so the keyboard order never changes
    listing_ = true;
    show_note(user_text::kListingModels);
    // The answer may come from any thread, and after the window has gone.
    lister_(key, [self = QPointer<SettingsWindow>(this)](const ModelList& list) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, list] {
                if (self)
                    self->show_models(list);
            },
            Qt::QueuedConnection);
    });
}

void SettingsWindow::show_models(const ModelList& list)
{
    listing_ = false;
    if (!list.error.isEmpty()) {
        show_note(user_text::models_not_listed(list.error));
        return;
    }
    if (list.names.isEmpty()) {
        show_note(user_text::kNoModelsListed);
        return;
    }
    fill(model_, list.names, names_);
    fill(fallback_model_, list.names, names_);
    QStringList note{user_text::models_listed(list.names.size())};
    for (QComboBox* field : {model_, fallback_model_}) {
        const QString name = field->currentText().trimmed();
        try {
            if (!list.names.contains(checked_name(kModelVariable, name)))
                note << user_text::model_not_listed(name);
        } catch (const QuillmereError&) {
            // Said on Save; no name, no note.
        }
    }
    note.removeDuplicates();
    show_note(note.join(QLatin1Char(' ')));
}

QString SettingsWindow::checked_name(const char* variable, QStringView value) const
{
    return names_.checked ? names_.checked(variable, value) : value.trimmed().toString();
}

void SettingsWindow::show_note(const QString& text)
{
    const QString shown = text.size() > kNoteChars ? text.left(kNoteChars) + QChar(0x2026) : text;
    note_->setText(shown);
    note_->setVisible(!shown.isEmpty());
}

void SettingsWindow::save_key()
{
    const QString key = entry_->text().trimmed();
    if (key.isEmpty() || StoredKey::instance().pending())
        return;

    ModelChoice models;
    try {
        models.first = checked_name(kModelVariable, model_->currentText());
        models.fallback = checked_name(kFallbackModelVariable, fallback_model_->currentText());
    } catch (const QuillmereError& error) {
        show_error(this, error.message());
        return;
    }

    const QString store = key_store().name();
    SettingSource kept = SettingSource::Unset;
    try {
        kept = save_settings(key,
                      {{Setting(kModelVariable), models.first},
                       {Setting(kFallbackModelVariable), models.fallback},
                       {Setting("GEMINI_THINKING"), thinking_->currentData().toString()},
                       {Setting("QUILLMERE_SAVE_DIR"), save_dir_->text().trimmed()}},
                      settings_places(), key_store());
    } catch (const QuillmereError& error) {
        show_error(this, error.message());
        return;
    }
    const bool defaults = models.first == kDefaultModel && models.fallback == kDefaultFallbackModel
        && thinking_->currentData().toString() == Setting("GEMINI_THINKING").declaration().default_value
        && save_dir_->text().trimmed().isEmpty();
    // A store was expected, yet the key went into the file: say so rather
    // than let the user believe it is in the store.
    const QString said = !store.isEmpty() && kept == SettingSource::UserFile
        ? user_text::key_saved_in_file_instead(
              store, QDir::toNativeSeparators(QFileInfo(settings_places().user_file).absoluteFilePath()))
        : defaults ? user_text::kApiKeySaved
                   : user_text::kSettingsSaved;
    const QPointer<SettingsWindow> self(this); // the box's event loop may see us go
    show_information(this, said);
    if (self)
        close();
}
