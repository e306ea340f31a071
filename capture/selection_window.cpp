/*
 * Runs the selection on screen: mouse, key, close and timer events go to the SelectionRecord, and
 * its state decides what is painted. Each way of ending that the window handles passes through
 * finish(), which stores the outcome, hides the window and schedules its deletion. The outcome is
 * shared with the handler of the destroyed signal, so it outlives the window and can be handed to
 * the caller from there.
 */
#include "capture/selection_window.h"

#include "capture/capture_texts.h"
#include "capture/clock.h"
#include "capture/selection_hint.h"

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
    // The painter works in device-independent units, so the fill uses that size: 3840x2160 pixels
    // at ratio 2 are filled as 1920x1080. White (255) comes out at about 191.
    painter.fillRect(QRect(QPoint(), pixmap.deviceIndependentSize().toSize()), Qt::black);
    return pixmap;
}

QRect bounds(const SelectionRecord::Drawn& r)
{
    // The pen straddles the outline, so the area to repaint is wider than the rectangle itself.
    // Normalizing comes first, because a drag up or to the left has its corners swapped.
    const int margin = kPenWidth;
    return QRect(r.first, r.second).normalized().adjusted(-margin, -margin, margin, margin);
}

// The hint: a little larger than the usual text, on a dark rounded plate.
constexpr int kHintPaddingX = 16;
constexpr int kHintPaddingY = 8;
const QColor kHintPlate(0x10, 0x10, 0x10, 0xe0);

QFont hint_font()
{
    QFont font;
    font.setPointSizeF(font.pointSizeF() * 1.25);
    return font;
}

} // namespace

// The time-out counts from construction, not from show_on_screen(). The clock is kept by reference
// and must outlive the window. screen_ is declared before dimmed_, which is built from it;
// swapping the members would read an image not yet constructed.
SelectionWindow::SelectionWindow(FrozenScreen frozen, const Clock& clock, double timeout_sec, int min_size,
                                 std::function<void(std::optional<FrozenSelection>, std::exception_ptr)> done)
    : clock_(clock)
    , record_(clock.now(), timeout_sec, min_size)
    , screen_(std::move(frozen.image))
    , dimmed_(dimmed(screen_))
    , outcome_(std::make_shared<Outcome>())
{
    setWindowTitle(QString::fromUtf8(kSelectionWindowTitle));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Every pixel is painted from the frozen screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromUtf8(kSelectionWindowTitle));
    setAccessibleDescription(user_text::kSelectionHint);
    const QFontMetrics hint_metrics(hint_font());
    hint_size_ = QSize(hint_metrics.horizontalAdvance(user_text::kSelectionHint) + 2 * kHintPaddingX,
                       hint_metrics.height() + 2 * kHintPaddingY);
    if (frozen.screen != nullptr) {
        setScreen(frozen.screen);
        setGeometry(frozen.screen->geometry());
    }
    installEventFilter(this);

    // Handed over only once the native window is gone, whichever way it went.
    connect(this, &QObject::destroyed, [outcome = outcome_, done = std::move(done)] {
        if (!done)
            return;
        // The destroyed signal comes from the QObject destructor, when this class's members are
        // already gone, so only the captured outcome may be read here. A window deleted without
        // finish() still has the end Open, which selection_error() turns into a SelectionTimeout.
        if (outcome->end == SelectionEnd::Confirmed)
            done(FrozenSelection{outcome->region, outcome->screen}, nullptr);
        else
            done(std::nullopt, selection_error(outcome->end));
    });

    tick_ = new QTimer(this);
    tick_->setInterval(kSelectionTickMs);
    connect(tick_, &QTimer::timeout, this, [this] {
        // True only for the tick that ends the selection. The limit is noticed at the next tick,
        // so the end can come about 150 ms late.
        if (record_.tick(clock_.now()))
            finish();
    });
    tick_->start();
}

void SelectionWindow::show_on_screen()
{
    showFullScreen();
    // The user asked for the selection: Enter and Escape should work at once.
    activateWindow();
}

bool SelectionWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Alt+G is bound application-wide; claiming it here keeps it from acting
    // while the selection has the focus.
    if (watched == this && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::AltModifier, Qt::Key_G)) {
        // Accepting the override makes Qt deliver the keys as an ordinary key press instead of
        // triggering the shortcut.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SelectionWindow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event); // the painter is clipped to the dirty region
    QPainter painter(this);
    // With an opaque paint event Qt clears nothing beforehand, so this is also what wipes the old
    // outline and hint.
    painter.drawPixmap(0, 0, dimmed_);
    if (const auto& r = record_.drawn()) {
        painter.setPen(QPen(Qt::white, kPenWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(r->first, r->second).normalized());
    }
    // Drawn over the dimmed copy only: the frozen screen, and so the PNG,
    // never holds it.
    if (hint_rect_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHintPlate);
        painter.drawRoundedRect(QRectF(*hint_rect_), 8, 8);
        painter.setPen(Qt::white);
        painter.setFont(hint_font());
        painter.drawText(*hint_rect_, Qt::AlignCenter, user_text::kSelectionHint);
    }
}

void SelectionWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_hint();
}

void SelectionWindow::place_hint()
{
    // The pen's margin is included, so the hint is placed against the outline as painted.
    std::optional<QRect> drawn;
    if (const auto& r = record_.drawn())
        drawn = bounds(*r);
    const auto placed = selection_hint_rect(size(), hint_size_, drawn);
    if (placed == hint_rect_)
        return;
    // Both the old and the new place need a repaint; without the first the old hint would stay
    // visible.
    if (hint_rect_)
        update(*hint_rect_);
    hint_rect_ = placed;
    if (hint_rect_)
        update(*hint_rect_);
}

void SelectionWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A copy, not a reference: press() overwrites the record's rectangle, and the old one is still
    // needed to erase it.
    const auto before = record_.drawn();
    record_.press(event->position().toPoint());
    redraw_rectangle(before);
}

void SelectionWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry no button of their own, so the held buttons are tested.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const auto before = record_.drawn();
    record_.drag(event->position().toPoint());
    redraw_rectangle(before);
}

void SelectionWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        record_.release(event->position().toPoint());
}

void SelectionWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A refused confirm leaves the window open, so the user can draw again.
        if (record_.confirm())
            finish();
        break;
    case Qt::Key_Escape:
        record_.cancel();
        finish();
        break;
    default: QWidget::keyPressEvent(event);
    }
}

void SelectionWindow::closeEvent(QCloseEvent* event)
{
    // After an earlier ending, this and finish() change nothing, so a late close can't replace a
    // confirmed result.
    record_.close();
    finish();
    event->accept();
}

void SelectionWindow::redraw_rectangle(const std::optional<SelectionRecord::Drawn>& before)
{
    QRegion dirty;
    if (before)
        dirty += bounds(*before);
    if (const auto& now = record_.drawn())
        dirty += bounds(*now);
    update(dirty);
    place_hint();
}

void SelectionWindow::finish()
{
    // Several events can arrive before the deferred deletion, for example Escape pressed twice;
    // the first one's outcome stands.
    if (finished_)
        return;
    finished_ = true;
    tick_->stop();
    outcome_->end = record_.end();
    if (record_.end() == SelectionEnd::Confirmed) {
        // The surface's place on the screen, read while the window still exists.
        outcome_->region = record_.result(mapToGlobal(QPoint(0, 0)));
        outcome_->screen = screen_;
    }
    hide();
    // Deferred because finish() runs inside this window's own event handlers and timer callback.
    // The outcome must be filled by now, as the destroyed handler reads it.
    deleteLater();
}
