#include "overlay/result_overlay.h"

#include "core/always_on_top.h"
#include "core/look.h"
#include "core/switch_button.h"
#include "core/text_append.h"
#include "overlay/make_draggable.h"
#include "overlay/overlay_placement.h"
#include "overlay/overlay_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor kBackground(0x0e, 0x17, 0x26);
const QColor kOutline(0x5b, 0x6b, 0x88);
const QColor kForeground(0xff, 0xff, 0xff);
constexpr int kTextColumns = 64;
constexpr int kTextLines = 12;

void paint(QWidget* widget, const QColor& foreground)
{
    set_colours(widget, kBackground, foreground);
}

// The buttons keep the toolkit's default look, not the frame's colours.
QPushButton* plain_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setPalette(QApplication::palette(button));
    return button;
}

// Height of one line as the text area lays it out.
int line_height(const QFont& font)
{
    QTextLayout layout(QStringLiteral("0"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return int(std::ceil(line.height()));
}

int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return int(std::trunc(std::clamp(value, low, high)));
}

} // namespace

QPoint overlay_position(QPointF at)
{
    return {truncated(at.x()), truncated(at.y())};
}

ResultOverlay::ResultOverlay(const QString& content, QPointF at, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , content_(content)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(user_text::kResultWindowTitle);
    setAccessibleName(user_text::kResultWindowTitle);
    keep_topmost(this);

    auto* window_box = new QVBoxLayout(this);
    window_box->setContentsMargins(0, 0, 0, 0);
    window_box->setSizeConstraint(QLayout::SetFixedSize);

    // Outer frame: a 1-px outline, then 1 px of its own background.
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    paint(frame, kOutline); // a plain box is drawn in the text colour
    frame->setFocusPolicy(Qt::NoFocus);
    window_box->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new QWidget(frame);
    header->setObjectName(QStringLiteral("header"));
    paint(header, kForeground);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("\U0001F47B Quillmere"), header);
    title->setObjectName(QStringLiteral("title"));
    QFont title_font = ui_font(10);
    title_font.setBold(true);
    title->setFont(title_font);
    paint(title, kForeground);
    header_row->addWidget(title);
    header_row->addStretch(1);
    writing_label_ = new QLabel(user_text::kWriting, header);
    writing_label_->setObjectName(QStringLiteral("writing"));
    paint(writing_label_, kForeground);
    writing_label_->hide();
    header_row->addWidget(writing_label_);
    auto* header_box = new QVBoxLayout();
    header_box->setContentsMargins(8, 8, 8, 0);
    header_box->addWidget(header);
    column->addLayout(header_box);
    make_draggable(this, header);

    text_ = new QPlainTextEdit(frame);
    text_->setObjectName(QStringLiteral("text"));
    text_->setAccessibleName(user_text::kExplanationName);
    paint(text_, kForeground);
    paint(text_->viewport(), kForeground);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->document()->setDocumentMargin(0);
    text_->setPlainText(content_);
    text_->setReadOnly(true); // no typing, no insertion cursor; mouse selection stays
    const QFontMetrics metrics(text_->font());
    text_->setFixedSize(kTextColumns * metrics.horizontalAdvance(QLatin1Char('0')),
                        kTextLines * line_height(text_->font()));
    auto* text_box = new QHBoxLayout();
    text_box->setContentsMargins(10, 6, 10, 6);
    text_box->addWidget(text_);
    text_box->addStretch(1);
    column->addLayout(text_box);

    auto* buttons = new QWidget(frame);
    paint(buttons, kForeground);
    auto* button_row = new QHBoxLayout(buttons);
    button_row->setContentsMargins(0, 0, 0, 0);
    button_row->setSpacing(0);
    auto* copy = plain_button(QStringLiteral("Copy"), buttons);
    native_handle_ = NativeHandle(winId());
    ghost_button_ = new SwitchButton(user_text::kGhostModeOff, false, buttons);
    ghost_button_->setPalette(QApplication::palette(ghost_button_));
    auto* close = plain_button(QStringLiteral("Close"), buttons);
    button_row->addWidget(copy);
    button_row->addSpacing(6);
    button_row->addWidget(ghost_button_);
    button_row->addSpacing(6);
    button_row->addStretch(1);
    button_row->addWidget(close);
    auto* buttons_box = new QVBoxLayout();
    buttons_box->setContentsMargins(10, 0, 10, 10);
    buttons_box->addWidget(buttons);
    column->addLayout(buttons_box);

    connect(copy, &QPushButton::clicked, this, &ResultOverlay::copy_to_clipboard);
    connect(ghost_button_, &QPushButton::clicked, this, &ResultOverlay::toggle_ghost_mode);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    // Qt's own opacity as well: Qt 6.4's Windows backing store drops
    // WS_EX_LAYERED from a frameless window on every repaint unless its
    // opacity is below 1, and with it the alpha and Ghost-mode's click-through.
    setWindowOpacity(kOverlayAlpha / 255.0);

    // Escape closes it while it has the keyboard focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    set_click_through(native_handle_, false);
    // Beside the region when it fits; else just inside its screen, so that
    // Copy and Close stay in reach.
    adjustSize();
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    const QPoint wanted = overlay_position(at);
    move(fit_inside(wanted, size(), area_of(wanted, areas)));
}

void ResultOverlay::copy_to_clipboard()
{
    emit about_to_copy();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(content_);
    QCoreApplication::processEvents();
}

void ResultOverlay::set_writing(bool writing)
{
    writing_ = writing;
    writing_label_->setVisible(writing);
}

void ResultOverlay::append_text(const QString& text)
{
    content_ += text;
    // The view follows the end while it is there; a reader who scrolled back
    // stays where they are, and a selection made with the mouse stays too.
    QScrollBar* bar = text_->verticalScrollBar();
    const bool at_end = bar->value() >= bar->maximum();
    append_plain_text(text_, text);
    if (at_end)
        bar->setValue(bar->maximum());
}

void ResultOverlay::set_content(const QString& content)
{
    // The finished explanation is mostly what has been written already: only
    // the rest is added, so the text is not laid out anew and the view does not
    // jump back to the top.
    if (content.startsWith(content_)) {
        append_text(content.sliced(content_.size()));
        return;
    }
    content_ = content;
    text_->setPlainText(content);
}

void ResultOverlay::toggle_ghost_mode()
{
    is_ghost_ = !is_ghost_;
    set_click_through(native_handle_, is_ghost_);
    ghost_button_->setText(is_ghost_ ? user_text::kGhostModeOn : user_text::kGhostModeOff);
    ghost_button_->setChecked(is_ghost_);
}

void ResultOverlay::closeEvent(QCloseEvent* event)
{
    // Every way of closing ends the re-assert chain first.
    cancel_restick_job(this);
    closed_ = true;
    // The style caches button pixmaps under the palette's key, and each
    // overlay's palette has a key of its own: left alone, every closed
    // overlay's buttons stay cached (some 25 KB a job, up to the cache's 10 MB).
    QPixmapCache::clear();
    QWidget::closeEvent(event);
}
