#include "core/message_box.h"

#include "core/user_texts.h"

#include <QLoggingCategory>
#include <QMessageBox>

// Off by default; QT_LOGGING_RULES="quillmere.dialog.info=true" traces each
// box's text on standard error (the end-to-end tests read it there).
Q_LOGGING_CATEGORY(lc_dialog, "quillmere.dialog", QtWarningMsg)

void show_information(QWidget* parent, const QString& text)
{
    qCInfo(lc_dialog).noquote() << text;
    QMessageBox::information(parent, user_text::kMessageBoxTitle, text);
}

void show_error(QWidget* parent, const QString& text)
{
    qCInfo(lc_dialog).noquote() << text;
    QMessageBox::critical(parent, user_text::kMessageBoxTitle, text);
}
