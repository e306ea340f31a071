/*
 * Builds a dark main window from a button row, a text area that takes the spare height and a
 * one-line status at the bottom, and carries out what the buttons and Alt+G ask for. The
 * constructor wires the signals to the methods below, which share three pieces of state: the
 * always-on-top flag, the newest result overlay and the path of the last summary. log() puts a
 * message on screen before it returns. Closing the window deletes it, so an instance has to be
 * made with new.
 */
#include "app/quillmere_app.h"

#include "app/keep_topmost.h"
#include "app/message_box.h"
#include "overlay/result_overlay.h"
#include "settings/settings_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>
#include <QVBoxLayout>

// Off by default; QT_LOGGING_RULES="quillmere.status.info=true" traces the
// status line on standard error (the end-to-end tests read it there).
Q_LOGGING_CATEGORY(lc_status, "quillmere.status", QtWarningMsg)

namespace {

const QString kTitle = QStringLiteral("\U0001F47B Quillmere \u2014 Light UI Edition");
const QString kTopmostOn = QStringLiteral("\U0001F4CC Always on top: ON");
const QString kTopmostOff = QStringLiteral("\U0001F4CC Always on top: OFF");

// The "clam"-themed buttons of the main window; Fusion is the closest Qt style.
QStyle* themed_button_style()
{
    // Made once and shared by the buttons, since QWidget::setStyle() takes no ownership. Null if
    // Qt has no style of that name; the buttons then keep the application's.
    static QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

// 6 px of inner spacing around the text on every side.
class ThemedButton : public QPushButton {
public:
    ThemedButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        if (QStyle* style = themed_button_style())
            setStyle(style);
        setFont(QFont(QStringLiteral("Segoe UI"), 10));
    }

    // The padding and the style's frame count twice in each direction: a text of 100 x 16 px with
    // a 1 px frame gives 2 * (6 + 1) = 14 more, so 114 x 30.
    QSize sizeHint() const override
    {
        constexpr int kPadding = 6;
        // With this flag "&&" is measured as the one ampersand that is drawn, and a mnemonic's "&"
        // takes no width.
        const QSize text_size = fontMetrics().size(Qt::TextShowMnemonic, text());
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        return text_size + QSize(2 * (kPadding + frame), 2 * (kPadding + frame));
    }
};

QPushButton* themed_button(const QString& text, QWidget* parent)
{
    return new ThemedButton(text, parent);
}

// Sets both Window and Base, because plain widgets fill with the first and text editors with the
// second. Without a valid `foreground` the text colours stay as they were; the other palette roles
// are kept either way.
void set_colours(QWidget* widget, const QColor& background, const QColor& foreground = QColor())
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    if (foreground.isValid()) {
        palette.setColor(QPalette::WindowText, foreground);
        palette.setColor(QPalette::Text, foreground);
    }
    widget->setPalette(palette);
    // A plain child widget doesn't paint its own background unless told to.
    widget->setAutoFillBackground(true);
}

} // namespace

QuillmereApp::QuillmereApp(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kTitle);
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
    // Two neighbours' 6 px side margins make the 12 px between buttons; the row's own margins give
    // the outer 6.
    buttons->setSpacing(12);
    // "&" marks a mnemonic in Qt; "&&" shows the ampersand.
    auto* simplify = themed_button(QStringLiteral("\U0001F50D Select && Simplify"), row);
    auto* open_last = themed_button(QStringLiteral("\U0001F4C4 Open Last Summary"), row);
    auto* settings = themed_button(QStringLiteral("\u2699\uFE0F Settings"), row);
    auto* exit = themed_button(QStringLiteral("\u274C Exit"), row);
    _topmost_btn = themed_button(kTopmostOn, row);
    buttons->addWidget(simplify);
    buttons->addWidget(open_last);
    buttons->addWidget(settings);
    // Takes the spare width, which pushes Exit and the always-on-top button to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(exit);
    buttons->addWidget(_topmost_btn);
    column->addWidget(row);

    text = new QPlainTextEdit(central);
    text->setObjectName(QStringLiteral("text"));
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(QFont(QStringLiteral("Segoe UI"), 11));
    set_colours(text, QColor(QStringLiteral("#181818")), Qt::white);
    // The text is drawn on the viewport, a child widget with a palette of its own to set.
    set_colours(text->viewport(), QColor(QStringLiteral("#181818")), Qt::white);
    auto* text_box = new QVBoxLayout();
    text_box->setContentsMargins(10, 6, 10, 6);
    text_box->addWidget(text);
    column->addLayout(text_box, 1);

    status = new QLabel(QStringLiteral("Ready."), central);
    status->setObjectName(QStringLiteral("status"));
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status->setWordWrap(false);
    // A message that contains markup, such as a path or error text with "<b>", is shown literally.
    status->setTextFormat(Qt::PlainText);
    set_colours(status, QColor(QStringLiteral("#101010")), QColor(QStringLiteral("#aaaaaa")));
    auto* status_box = new QVBoxLayout();
    status_box->setContentsMargins(8, 0, 8, 6);
    status_box->addWidget(status);
    column->addLayout(status_box);

    setCentralWidget(central);

    connect(simplify, &QPushButton::clicked, this, &QuillmereApp::on_simplify);
    connect(open_last, &QPushButton::clicked, this, &QuillmereApp::open_last_summary);
    connect(settings, &QPushButton::clicked, this, &QuillmereApp::open_settings);
    connect(exit, &QPushButton::clicked, this, &QuillmereApp::_safe_quit);
    connect(_topmost_btn, &QPushButton::clicked, this, &QuillmereApp::_toggle_root_topmost);

    // Has to agree with the button's first label, kTopmostOn, as the toggle flips this flag and
    // then picks the label from it.
    _root_topmost_enabled = true;
    keep_topmost(this);

    // Alt with lower-case g, in every window of ours; not a system-wide hot key.
    auto* ghost = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_G), this);
    // The default context would answer only while this window is the active one; an overlay in
    // front has to react too.
    ghost->setContext(Qt::ApplicationShortcut);
    connect(ghost, &QShortcut::activated, this, &QuillmereApp::_toggle_last_overlay_ghost);
}

QuillmereApp::~QuillmereApp() = default;

QTimer* QuillmereApp::_restick_job() const
{
    return restick_job(this);
}

// A new text only schedules a layout and a paint for the event loop. Both are forced here, so the
// message is visible even if the caller keeps the UI thread busy right afterwards.
void QuillmereApp::log(const QString& message)
{
    status->setText(message);
    qCInfo(lc_status).noquote() << message;
    if (QLayout* layout = centralWidget()->layout())
        layout->activate();
    status->repaint();
}

void QuillmereApp::open_last_summary()
{
    // The path may never have been set, or its file may have been deleted since; both end in the
    // same message. The order matters: the path is read only once it is known to be there.
    if (!last_summary_file || !QFileInfo::exists(*last_summary_file)) {
        show_information(this, QStringLiteral("No summary available yet."));
        return;
    }
    // The desktop's open action; it returns at once and we keep no link to it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(*last_summary_file).absoluteFilePath()));
}

// The flag is flipped first and the rest follows from it. An exception from changing the window or
// cancelling the job is swallowed, so the label still comes to match the flag.
void QuillmereApp::_toggle_root_topmost()
{
    _root_topmost_enabled = !_root_topmost_enabled;
    try {
        set_always_on_top(this, _root_topmost_enabled);
    } catch (...) {
    }
    if (_root_topmost_enabled) {
        keep_topmost(this);
        _topmost_btn->setText(kTopmostOn);
    } else {
        try {
            // Switching off also has to end the repeating side of staying on top, not just the
            // window's present state.
            cancel_restick_job(this);
        } catch (...) {
        }
        _topmost_btn->setText(kTopmostOff);
    }
}

// The restick job is cancelled while the window still exists, and a failure there doesn't keep it
// from closing.
void QuillmereApp::_safe_quit()
{
    try {
        cancel_restick_job(this);
    } catch (...) {
    }
    close(); // deletes the window with its children; main() then ends the process
}

void QuillmereApp::open_settings()
{
    (new SettingsWindow(this))->show();
}

void QuillmereApp::show_result_overlay(const QString& content, double x, double y)
{
    // At most one overlay: the previous one goes first, quietly. A closed one
    // is already on its way out and is left alone.
    try {
        // A failure to close the old overlay is swallowed, so the new one is shown regardless.
        if (_last_overlay && _last_overlay->is_open())
            _last_overlay->safe_close();
    } catch (...) {
    }
    auto* overlay = new ResultOverlay(content, x, y, this);
    overlay->show();
    // From here on Alt+G acts on this overlay, and the next result replaces it.
    _last_overlay = overlay;
}

void QuillmereApp::_toggle_last_overlay_ghost()
{
    if (_last_overlay && _last_overlay->is_open()) {
        // Delivered at once: the switch has happened when this returns.
        QEvent toggle(toggle_ghost_event_type());
        // sendEvent() doesn't take ownership, so the event can live on the stack; a posted one
        // would have to be allocated with new.
        QCoreApplication::sendEvent(_last_overlay, &toggle);
    }
}
