#include "settings/shortcut_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequenceEdit>

ShortcutField::ShortcutField(const QKeySequence& keys, const QString& accessible_name, QWidget* parent)
    : QWidget(parent)
    , committed_(keys)
{
    edit_ = new QKeySequenceEdit(keys, this);
    edit_->setObjectName(QStringLiteral("keys"));
    edit_->setAccessibleName(accessible_name);
    edit_->setClearButtonEnabled(true);
    edit_->installEventFilter(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit_);
    setFocusProxy(edit_);
    connect(edit_, &QKeySequenceEdit::editingFinished, this, &ShortcutField::finish);
    // The clear button empties the field without finishing an edit.
    connect(edit_, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& now) {
        if (now.isEmpty())
            finish();
    });
}

QKeySequence ShortcutField::keys() const
{
    return committed_;
}

void ShortcutField::set_keys(const QKeySequence& keys)
{
    committed_ = keys;
    const QSignalBlocker quiet(edit_);
    edit_->setKeySequence(keys);
}

void ShortcutField::finish()
{
    QKeySequence keys = edit_->keySequence();
    if (keys.count() > 1) {
        keys = QKeySequence(keys[0]);
        const QSignalBlocker quiet(edit_);
        edit_->setKeySequence(keys);
    }
    if (keys == committed_)
        return;
    committed_ = keys;
    emit chosen(keys);
}

bool ShortcutField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            emit recording(true);
        else if (event->type() == QEvent::FocusOut)
            emit recording(false);
    }
    return QWidget::eventFilter(watched, event);
}
