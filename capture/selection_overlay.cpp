/*
 * Shows the frozen screen dimmed in a full-screen window and feeds mouse, keys, close events and a
 * timer into the selection record sel_. The record decides when the selection has ended; finish()
 * then copies its result into the shared outcome_, hides the window and schedules its deletion.
 * The promise is fulfilled from the `destroyed` signal, so a waiting thread wakes after the window
 * is gone.
 */
#include "capture/selection_overlay.h"

#include "capture/clock.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int kPenWidth = 2;

QPixmap dimmed(const QImage& screen)
{
    QPixmap pixmap = QPixmap::fromImage(screen);
    QPainter painter(&pixmap);
    painter.setOpacity(0.25);
    // A painter on a pixmap works in logical units, hence the device-independent size: 3840 x 2160
    // at a ratio of 2 is filled as 1920 x 1080. Black at 0.25 leaves three quarters of the
    // brightness, so 200 becomes 150.
    painter.fillRect(QRect(QPoint(), pixmap.deviceIndependentSize().toSize()), Qt::black);
    return pixmap;
}

QRect bounds(const SelectionRecord::Drawn& r)
{
    // The pen reaches outside the rectangle, so the box grows by its width: corners (10,20) and
    // (50,60) give (8,18) to (52,62). normalized() allows for drags up or to the left.
    const int margin = kPenWidth;
    return QRect(r.first, r.second).normalized().adjusted(-margin, -margin, margin, margin);
}

} // namespace

SelectionOverlay::SelectionOverlay(FrozenScreen frozen, const Clock& clock, double timeout_sec, int min_size,
                                   std::shared_ptr<std::promise<FrozenSelection>> result)
    : clock_(clock)
    , sel_(clock.now(), timeout_sec, min_size)
    , screen_(std::move(frozen.image))
    , dimmed_(dimmed(screen_))
    , outcome_(std::make_shared<Outcome>())
{
    setWindowTitle(QString::fromUtf8(SELECTION_WINDOW_TITLE));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Every pixel is painted from the frozen screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without a screen the window's placement is left to the platform.
    if (frozen.screen != nullptr) {
        setScreen(frozen.screen);
        setGeometry(frozen.screen->geometry());
    }
    installEventFilter(this);

    // Handed over only once the native window is gone, whichever way it went.
    connect(this, &QObject::destroyed, [outcome = outcome_, result] {
        // `destroyed` comes from a base class destructor, when this class's members no longer
        // exist. The lambda therefore owns the outcome and the promise itself and must not use
        // `this`.
        if (outcome->end == SelectionEnd::Confirmed)
            result->set_value(FrozenSelection{outcome->region, outcome->screen});
        else
            result->set_exception(selection_error(outcome->end));
    });

    tick_ = new QTimer(this);
    tick_->setInterval(SELECTION_TICK_MS);
    connect(tick_, &QTimer::timeout, this, [this] {
        if (sel_.tick(clock_.now()))
            finish();
    });
    tick_->start();
}

void SelectionOverlay::show_on_screen()
{
    showFullScreen();
    // The user asked for the selection: Enter and Escape should work at once.
    activateWindow();
}

bool SelectionOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Alt+G is bound application-wide; claiming it here keeps it from acting
    // while the selection has the focus.
    if (watched == this && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::AltModifier, Qt::Key_G)) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SelectionOverlay::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event); // the painter is clipped to the dirty region
    QPainter painter(this);
    painter.drawPixmap(0, 0, dimmed_);
    if (const auto& r = sel_.drawn()) {
        painter.setPen(QPen(Qt::white, kPenWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(r->first, r->second).normalized());
    }
}

void SelectionOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Taken before press() changes it, because the old outline has to be painted over as well.
    const auto before = sel_.drawn();
    sel_.press(event->position().toPoint());
    redraw_rectangle(before);
}

void SelectionOverlay::mouseMoveEvent(QMouseEvent* event)
{
    // A move event carries no button() of its own; buttons() tells what is held down.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const auto before = sel_.drawn();
    sel_.drag(event->position().toPoint());
    redraw_rectangle(before);
}

void SelectionOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        sel_.release(event->position().toPoint());
}

void SelectionOverlay::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // When confirm() refuses, the window stays open and the selection goes on.
        if (sel_.confirm())
            finish();
        break;
    case Qt::Key_Escape:
        sel_.cancel();
        finish();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SelectionOverlay::closeEvent(QCloseEvent* event)
{
    // If finish() has already run, the outcome was copied then and the call below returns at once.
    sel_.close();
    finish();
    event->accept();
}

void SelectionOverlay::redraw_rectangle(const std::optional<SelectionRecord::Drawn>& before)
{
    QRegion dirty;
    if (before)
        dirty += bounds(*before);
    if (const auto& now = sel_.drawn())
        dirty += bounds(*now);
    update(dirty);
}

void SelectionOverlay::finish()
{
    // Timer, keys and close can each lead here again before the deferred deletion happens; the
    // first end counts.
    if (finished_)
        return;
    finished_ = true;
    tick_->stop();
    outcome_->end = sel_.end();
    if (sel_.end() == SelectionEnd::Confirmed) {
        // The surface's place on the screen, read while the window still exists.
        outcome_->region = sel_.result(mapToGlobal(QPoint(0, 0)));
        // The undimmed picture is handed over, without the outline.
        outcome_->screen = screen_;
    }
    try {
        hide();
    } catch (...) {
        // Going away anyway; the outcome is what counts.
    }
    // Deferred because this runs inside the window's own event handlers, which still use the
    // object after finish() returns.
    deleteLater();
}
