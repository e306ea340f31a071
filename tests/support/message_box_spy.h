#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QTimer>

// While it lives, answers every modal message box (OK) and records it, so a
// test can run code that waits for the user to dismiss a box.
class MessageBoxSpy {
public:
    struct Box {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    MessageBoxSpy()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            boxes.append({box->windowTitle(), box->text(), box->icon()});
            box->accept();
        });
        poll_.start(10);
    }

    QList<Box> boxes;

private:
    QTimer poll_;
};
