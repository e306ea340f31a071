#include "settings/settings_window.h"

#include "core/error.h"
#include "core/look.h"
#include "core/message_box.h"
#include "core/user_texts.h"
#include "settings/api_key.h"
#include "settings/env_file.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kEntryChars = 60;

// Widens the field to `chars` average character widths of its font, keeping
// the frame and inner margins its own size hint adds around the text.
void set_width_in_chars(QLineEdit* entry, int chars)
{
    const QFontMetrics metrics(entry->font());
    const int hint_text = 17 * metrics.horizontalAdvance(QLatin1Char('x')); // QLineEdit's own hint
    const int chrome = entry->sizeHint().width() - hint_text;
    entry->setFixedWidth(chars * metrics.averageCharWidth() + chrome);
}

} // namespace

SettingsWindow::SettingsWindow(QWidget* parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(user_text::kSettingsWindowTitle);
    setAccessibleName(user_text::kSettingsWindowTitle);

    auto* label = new QLabel(QStringLiteral("GEMINI_API_KEY:"), this);
    label->setFont(QFont(kUiFontFamily, 10));

    entry_ = new QLineEdit(this);
    entry_->setObjectName(QStringLiteral("api_key"));
    entry_->setAccessibleName(user_text::kApiKeyFieldName);
    entry_->setEchoMode(QLineEdit::Password);
    entry_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // '*'
    set_width_in_chars(entry_, kEntryChars);
    if (const auto key = read_api_key())
        entry_->setText(QString::fromStdString(*key));

    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setAutoDefault(false); // Enter in the field does not save
    connect(save, &QPushButton::clicked, this, &SettingsWindow::save_key);

    // Each widget centred at its natural size; space: label 8 above and below,
    // field 10 left and right, button 10 above and below.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 10);
    column->setSpacing(0);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* field_row = new QHBoxLayout();
    field_row->setContentsMargins(10, 0, 10, 0);
    field_row->addWidget(entry_, 0, Qt::AlignHCenter);
    column->addLayout(field_row);
    column->addSpacing(10);
    column->addWidget(save, 0, Qt::AlignHCenter);
}

void SettingsWindow::save_key()
{
    const QString key = entry_->text().trimmed();
    if (key.isEmpty())
        return;

    const std::string value = key.toStdString();
    try {
        save_dotenv(".env", {{"GEMINI_API_KEY", value}});
    } catch (const QuillmereError& error) {
        show_error(this, error.message());
        return;
    }
    write_api_key(value);
    const QPointer<SettingsWindow> self(this); // the box's event loop may see us go
    show_information(this, user_text::kApiKeySaved);
    if (self)
        close();
}
