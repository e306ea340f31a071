#include "overlay/make_draggable.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

class Dragger : public QObject {
public:
    Dragger(QWidget* win, QWidget* handle)
        : QObject(handle)
        , win_(win)
        , handle_(handle)
    {
        handle->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != handle_ || win_.isNull())
            return false;
        if (event->type() == QEvent::MouseButtonPress)
            return start(static_cast<QMouseEvent*>(event));
        if (event->type() == QEvent::MouseMove)
            return drag(static_cast<QMouseEvent*>(event));
        return false;
    }

private:
    bool start(QMouseEvent* event)
    {
        // Presses that a widget inside the handle ignored reach the handle too;
        // only the bare handle starts a drag. Every press decides afresh, so
        // motion after a press on the title never moves the window.
        armed_ = event->button() == Qt::LeftButton && handle_->childAt(event->position().toPoint()) == nullptr;
        if (!armed_)
            return false;
        const QPoint pointer = event->globalPosition().toPoint();
        win_->setProperty("_drag_off_x", pointer.x() - win_->x());
        win_->setProperty("_drag_off_y", pointer.y() - win_->y());
        return true;
    }

    bool drag(QMouseEvent* event)
    {
        if (!armed_ || !event->buttons().testFlag(Qt::LeftButton))
            return false;
        const QPoint pointer = event->globalPosition().toPoint();
        win_->move(pointer.x() - win_->property("_drag_off_x").toInt(),
                   pointer.y() - win_->property("_drag_off_y").toInt());
        return true;
    }

    QPointer<QWidget> win_;
    QWidget* handle_;
    bool armed_ = false;
};

} // namespace

void make_draggable(QWidget* win, QWidget* handle_widget)
{
    if (win == nullptr || handle_widget == nullptr)
        return;
    new Dragger(win, handle_widget);
}
