#include "app/main_window.h"

#include "app/app_texts.h"
#include "app/status_line.h"
#include "capture/selection_window.h"
#include "core/always_on_top.h"
#include "core/look.h"
#include "core/message_box.h"
#include "core/switch_button.h"
#include "core/text_append.h"
#include "overlay/overlay_texts.h"
#include "overlay/result_overlay.h"
#include "settings/settings_window.h"
#include "summary/model_names.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

// Off by default; QT_LOGGING_RULES="quillmere.status.info=true" traces the
// status line on standard error (the end-to-end tests read it there).
Q_LOGGING_CATEGORY(lc_status, "quillmere.status", QtWarningMsg)

namespace {

// The "clam"-themed buttons of the main window; Fusion is the closest Qt style.
// Null where the application's style is Fusion already (as on most Linux
// desktops without a theme of their own): a second one would only cost time.
QStyle* themed_button_style()
{
    static QStyle* style = QApplication::style()->name() == QLatin1String("fusion")
        ? nullptr
        : QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

// 6 px of inner spacing around the text on every side. `Button` is a
// QPushButton or the on/off SwitchButton.
template <class Button> class ThemedButton : public Button {
public:
    template <class... Args>
    explicit ThemedButton(Args&&... args)
        : Button(std::forward<Args>(args)...)
    {
        if (QStyle* style = themed_button_style())
            this->setStyle(style);
        this->setFont(ui_font(10));
    }

    QSize sizeHint() const override
    {
        // Layouts ask again and again, and measuring an emoji decodes its
        // bitmap each time: measured once per text, font and style.
        if (hint_.isValid() && hint_text_ == this->text() && hint_font_ == this->font())
            return hint_;
        constexpr int kPadding = 6;
        const QSize text_size = this->fontMetrics().size(Qt::TextShowMnemonic, this->text());
        const int frame = this->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        hint_ = text_size + QSize(2 * (kPadding + frame), 2 * (kPadding + frame));
        hint_text_ = this->text();
        hint_font_ = this->font();
        return hint_;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            hint_ = QSize();
        Button::changeEvent(event);
    }

private:
    mutable QSize hint_;
    mutable QString hint_text_;
    mutable QFont hint_font_;
};

QPushButton* themed_button(const QString& text, QWidget* parent)
{
    return new ThemedButton<QPushButton>(text, parent);
}

} // namespace

MainWindow::MainWindow(SimplifySteps steps, QWidget* parent)
    : QMainWindow(parent)
    , steps_(std::move(steps))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(user_text::kMainWindowTitle);
    setAccessibleName(user_text::kMainWindowName);
    resize(720, 520);
    set_colours(this, QColor(QStringLiteral("#101010")));

    auto* central = new QWidget(this);
    set_colours(central, QColor(QStringLiteral("#101010")));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Button row: 8 px above and below, each button 6 px left and right.
    auto* row = new QWidget(central);
    set_colours(row, QColor(QStringLiteral("#101010")));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(6, 8, 6, 8);
    buttons->setSpacing(12);
    auto* simplify = themed_button(user_text::kSimplifyButton, row);
    auto* open_last = themed_button(user_text::kOpenLastExplanationButton, row);
    auto* settings = themed_button(user_text::kSettingsButton, row);
    auto* exit = themed_button(user_text::kExitButton, row);
    always_on_top_button_ = new ThemedButton<SwitchButton>(user_text::kAlwaysOnTopOn, true, row);
    simplify->setObjectName(QStringLiteral("simplify"));
    open_last->setObjectName(QStringLiteral("open_last_explanation"));
    settings->setObjectName(QStringLiteral("settings"));
    exit->setObjectName(QStringLiteral("exit"));
    always_on_top_button_->setObjectName(QStringLiteral("always_on_top"));
    buttons->addWidget(simplify);
    buttons->addWidget(open_last);
    buttons->addWidget(settings);
    buttons->addStretch(1);
    buttons->addWidget(exit);
    buttons->addWidget(always_on_top_button_);
    column->addWidget(row);

    text_ = new QPlainTextEdit(central);
    text_->setObjectName(QStringLiteral("text"));
    text_->setAccessibleName(user_text::kExplanationName);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(ui_font(11));
    set_colours(text_, QColor(QStringLiteral("#181818")), Qt::white);
    set_colours(text_->viewport(), QColor(QStringLiteral("#181818")), Qt::white);
    auto* text_box = new QVBoxLayout();
    text_box->setContentsMargins(10, 6, 10, 6);
    text_box->addWidget(text_);
    column->addLayout(text_box, 1);

    status_ = new StatusLine(user_text::kReady, central);
    status_->setObjectName(QStringLiteral("status"));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    set_colours(status_, QColor(QStringLiteral("#101010")), QColor(QStringLiteral("#aaaaaa")));
    auto* status_box = new QVBoxLayout();
    status_box->setContentsMargins(8, 0, 8, 6);
    status_box->addWidget(status_);
    column->addLayout(status_box);

    setCentralWidget(central);

    connect(simplify, &QPushButton::clicked, this, &MainWindow::start_simplify_job);
    connect(open_last, &QPushButton::clicked, this, &MainWindow::open_last_explanation);
    connect(settings, &QPushButton::clicked, this, &MainWindow::open_settings);
    // Closing deletes the window with its children; main() then ends the process.
    connect(exit, &QPushButton::clicked, this, &MainWindow::exit_program);
    connect(always_on_top_button_, &QPushButton::clicked, this, &MainWindow::toggle_always_on_top);

    keep_topmost(this);

    // Alt with lower-case g, in every window of ours; not a system-wide hot key.
    auto* ghost = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_G), this);
    ghost->setContext(Qt::ApplicationShortcut);
    connect(ghost, &QShortcut::activated, this, &MainWindow::toggle_ghost_mode);
}

MainWindow::~MainWindow() = default;

void MainWindow::show_status(const QString& message)
{
    status_->setText(message);
    qCInfo(lc_status).noquote() << message;
    if (QLayout* layout = centralWidget()->layout())
        layout->activate();
    status_->repaint();
}

void MainWindow::show_explanation(const QString& text, const std::optional<QString>& explanation_file)
{
    if (explanation_file)
        last_explanation_file_ = explanation_file;
    held_text_.clear();
    // The finished explanation is mostly what has been written already: only
    // the rest is added, rather than everything laid out anew.
    const QString shown = text_->toPlainText();
    if (!shown.isEmpty() && text.startsWith(shown))
        append_plain_text(text_, text.sliced(shown.size()));
    else
        text_->setPlainText(text);
}

void MainWindow::append_explanation_text(const QString& text)
{
    // Laying out a text nobody can see is work for nothing; it waits.
    if (!isVisible() || isMinimized()) {
        held_text_ += text;
        return;
    }
    append_plain_text(text_, text);
}

void MainWindow::add_held_text()
{
    if (!held_text_.isEmpty() && isVisible() && !isMinimized())
        append_plain_text(text_, std::exchange(held_text_, QString()));
}

void MainWindow::showEvent(QShowEvent* event)
{
    add_held_text();
    QMainWindow::showEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        add_held_text();
    QMainWindow::changeEvent(event);
}

void MainWindow::start_simplify_job()
{
    auto* job = new SimplifyJob(*this, steps_);
    ++selecting_;
    connect(job, &SimplifyJob::selection_ended, this, [this] { --selecting_; });
    job->start();
}

void MainWindow::open_last_explanation()
{
    if (!last_explanation_file_ || !QFileInfo::exists(*last_explanation_file_)) {
        show_information(this, user_text::kNoExplanationYet);
        return;
    }
    // The desktop's open action; it returns at once and we keep no link to it.
    // It fails at once where the desktop has no program for the file.
    const QString path = QFileInfo(*last_explanation_file_).absoluteFilePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        show_error(this, user_text::cannot_open(path));
}

void MainWindow::bring_to_front()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::select_from_outside()
{
    // A selection already open gets the keyboard instead of a second one.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<SelectionWindow*>(window) && window->isVisible()) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
    // One on its way but not on screen yet.
    if (selecting_ > 0)
        return;
    start_simplify_job();
}

void MainWindow::open_settings()
{
    // The service's rules for a model name; the settings floor cannot know them.
    auto* window = new SettingsWindow(this, model_lister(steps_.provider), {checked_model_name, is_moving_alias});
    emit settings_opened(window);
    window->show();
}

ResultOverlay* MainWindow::show_result_overlay(const QString& content, QPointF at)
{
    // The previous overlay goes first, quietly. A closed one is already on
    // its way out and is left alone.
    if (last_overlay_ && last_overlay_->is_open())
        last_overlay_->close();
    auto* overlay = new ResultOverlay(content, at, this);
    overlay->show();
    last_overlay_ = overlay;
    return overlay;
}

void MainWindow::toggle_ghost_mode()
{
    if (last_overlay_ && last_overlay_->is_open())
        last_overlay_->toggle_ghost_mode();
}

void MainWindow::toggle_always_on_top()
{
    always_on_top_ = !always_on_top_;
    set_always_on_top(this, always_on_top_);
    if (always_on_top_) {
        keep_topmost(this);
        always_on_top_button_->setText(user_text::kAlwaysOnTopOn);
    } else {
        cancel_restick_job(this);
        always_on_top_button_->setText(user_text::kAlwaysOnTopOff);
    }
    always_on_top_button_->setChecked(always_on_top_);
}

void MainWindow::exit_program()
{
    exiting_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (hide_on_close_ && !exiting_) {
        event->ignore();
        hide();
        if (!hidden_once_) {
            hidden_once_ = true;
            emit hidden_to_tray();
        }
        return;
    }
    cancel_restick_job(this);
    QMainWindow::closeEvent(event);
}
