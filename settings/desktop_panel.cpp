/*
 * Builds the form for the two shortcuts and the login checkbox, and carries each change onward. A
 * chosen shortcut goes through save(), which stores it and then emits the matching signal; the
 * note under its field changes only when show_shortcut_state() is called. The checkbox drives
 * Autostart directly and flips back if that fails.
 */
#include "settings/desktop_panel.h"

#include "core/error.h"
#include "core/look.h"
#include "core/message_box.h"
#include "settings/settings_texts.h"
#include "settings/shortcut_field.h"
#include "settings/shortcut_settings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QLabel* note_label(const QString& object_name, QWidget* parent)
{
    auto* note = new QLabel(parent);
    note->setObjectName(object_name);
    note->setWordWrap(true);
    // Keeps a < or & in a key name or problem text literal, where QLabel might otherwise take it
    // for rich text.
    note->setTextFormat(Qt::PlainText);
    return note;
}

} // namespace

DesktopPanel::DesktopPanel(const QKeySequence& select_keys, const QKeySequence& ghost_keys, Autostart autostart,
                           QWidget* parent, std::string dotenv_path)
    : QWidget(parent)
    , autostart_(std::move(autostart))
    , dotenv_path_(std::move(dotenv_path))
{
    select_ = new ShortcutField(select_keys, user_text::kShortcutFieldName, this);
    select_->setObjectName(QStringLiteral("select_shortcut"));
    ghost_ = new ShortcutField(ghost_keys, user_text::kGhostShortcutFieldName, this);
    ghost_->setObjectName(QStringLiteral("ghost_shortcut"));
    select_note_ = note_label(QStringLiteral("select_shortcut_note"), this);
    ghost_note_ = note_label(QStringLiteral("ghost_shortcut_note"), this);
    start_at_login_ = new QCheckBox(user_text::kStartAtLogin, this);
    start_at_login_->setObjectName(QStringLiteral("start_at_login"));
    // Set before toggled is connected below, so that showing the present state does not write the
    // entry again.
    start_at_login_->setChecked(autostart_.enabled());

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("%1:").arg(user_text::kShortcutFieldName), select_);
    form->addRow(QString(), select_note_);
    form->addRow(QStringLiteral("%1:").arg(user_text::kGhostShortcutFieldName), ghost_);
    form->addRow(QString(), ghost_note_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    column->addLayout(form);
    column->addWidget(start_at_login_);

    connect(select_, &ShortcutField::chosen, this, [this](const QKeySequence& keys) { save(false, keys); });
    connect(ghost_, &ShortcutField::chosen, this, [this](const QKeySequence& keys) { save(true, keys); });
    connect(select_, &ShortcutField::recording, this, &DesktopPanel::recording);
    connect(ghost_, &ShortcutField::recording, this, &DesktopPanel::recording);
    connect(start_at_login_, &QCheckBox::toggled, this, &DesktopPanel::set_start_at_login);
}

void DesktopPanel::show_shortcut_state(bool ghost, const QKeySequence& wanted, const QString& in_force,
                                       const QString& problem)
{
    QLabel* note = ghost ? ghost_note_ : select_note_;
    // The first match wins: a problem hides the keys in force, and those hide the pending text.
    // With all three empty, the select shortcut says it has none, while the ghost one gets an
    // empty text and its label is hidden.
    if (!problem.isEmpty())
        note->setText(problem);
    else if (!in_force.isEmpty())
        note->setText(user_text::shortcut_in_force(in_force));
    else if (!wanted.isEmpty())
        note->setText(user_text::kShortcutPending);
    else
        note->setText(ghost ? QString() : user_text::kNoShortcut);
    note->setVisible(!note->text().isEmpty());
}

void DesktopPanel::save(bool ghost, const QKeySequence& keys)
{
    // In force either way: a failed save only costs the next start.
    try {
        save_shortcut_setting(dotenv_path_, ghost ? kGhostShortcutVariable : kShortcutVariable, keys,
                              ghost ? QKeySequence() : kDefaultShortcut);
    } catch (const QuillmereError& error) {
        show_error(this, error.message());
    }
    if (ghost)
        emit ghost_shortcut_chosen(keys);
    else
        emit select_shortcut_chosen(keys);
}

void DesktopPanel::set_start_at_login(bool on)
{
    try {
        autostart_.set_enabled(on);
    } catch (const QuillmereError& error) {
        // setChecked() would emit toggled and call set_start_at_login() again with the opposite
        // value: a failed switch-on would go straight into set_enabled(false).
        const QSignalBlocker quiet(start_at_login_);
        start_at_login_->setChecked(!on);
        show_error(this, error.message());
    }
}

// The fields outlive this part of the window while QWidget closes it, and the
// focus leaving them then must not reach a panel that is no longer one.
DesktopPanel::~DesktopPanel()
{
    // Cuts both of the field's connections, chosen and recording. A late chosen would otherwise
    // run save() after dotenv_path_ has been destroyed.
    disconnect(select_, nullptr, this, nullptr);
    disconnect(ghost_, nullptr, this, nullptr);
}
