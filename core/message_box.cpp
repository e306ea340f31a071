#include "core/message_box.h"

#include "core/core_texts.h"
#include "core/text_bounds.h"

#include <QLoggingCategory>
#include <QMessageBox>

// Off by default; QT_LOGGING_RULES="quillmere.dialog.info=true" traces each
// box's text on standard error (the end-to-end tests read it there).
Q_LOGGING_CATEGORY(lc_dialog, "quillmere.dialog", QtWarningMsg)

namespace {

// A text of any size in a box that fits the screen: what does not fit in its
// lines goes to the detailed text, which scrolls.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    qCInfo(lc_dialog).noquote() << text;
    const BoxText shown = box_text(text);
    QMessageBox box(icon, user_text::kMessageBoxTitle, shown.shown, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (shown.cut)
        box.setDetailedText(text);
    box.exec();
}

} // namespace

void show_information(QWidget* parent, const QString& text)
{
    show_box(parent, QMessageBox::Information, text);
}

void show_error(QWidget* parent, const QString& text)
{
    show_box(parent, QMessageBox::Critical, text);
}
