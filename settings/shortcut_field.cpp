#include "settings/shortcut_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QTimer>

ShortcutField::ShortcutField(const QKeySequence& keys, const QString& accessible_name, QWidget* parent)
    : QWidget(parent)
    , committed_(keys)
{
    edit_ = new QKeySequenceEdit(keys, this);
    edit_->setObjectName(QStringLiteral("keys"));
    edit_->setAccessibleName(accessible_name);
    edit_->setClearButtonEnabled(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit_);
    setFocusProxy(edit_);
    connect(edit_, &QKeySequenceEdit::editingFinished, this, &ShortcutField::finish);
    // The focus lands on the edit's inner line edit; leaving the window ends recording too.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const auto inside = [this](QWidget* w) { return w && (w == edit_ || edit_->isAncestorOf(w)); };
        if (inside(old) != inside(now))
            emit recording(inside(now));
    });
    // The clear button empties the field without finishing an edit. A key
    // pressed to record a new sequence empties it for a moment too, inside the
    // same key event: only a field still empty once that event is over is none.
    connect(edit_, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& now) {
        if (now.isEmpty())
            QTimer::singleShot(0, this, [this] {
                if (edit_->keySequence().isEmpty())
                    finish();
            });
    });
}

// The edit goes with the children, before QObject drops this window's
// connections: a focus change on the way must not reach the edit's remains.
ShortcutField::~ShortcutField()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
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

