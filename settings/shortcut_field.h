#pragma once

#include <QKeySequence>
#include <QWidget>

class QKeySequenceEdit;

// A field that records one global shortcut: press the keys, or clear it for
// none. While it has the focus it records (recording(true)): the program's own
// global shortcuts must let the keys through to it. A finished choice comes as
// chosen(); only the first chord of a longer sequence is kept.
class ShortcutField : public QWidget {
    Q_OBJECT

public:
    ShortcutField(const QKeySequence& keys, const QString& accessible_name, QWidget* parent = nullptr);
    ~ShortcutField() override;

    QKeySequence keys() const;
    void set_keys(const QKeySequence& keys); // without chosen()

signals:
    void chosen(const QKeySequence& keys);
    void recording(bool on);

private:
    void finish();

    QKeySequenceEdit* edit_ = nullptr;
    QKeySequence committed_;
};
