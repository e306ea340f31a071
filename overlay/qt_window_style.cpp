#include "core/always_on_top.h"
#include "overlay/window_style.h"

#include <QWidget>
#include <QWindow>

namespace {

// Through Qt (X11 and the others): stays-on-top, input transparency of the
// native window, and window opacity.
class QtWindowStyle final : public WindowStyle {
public:
    void set_click_through(NativeHandle window, bool on, std::uint8_t alpha) override
    {
        QWidget* widget = QWidget::find(WId(window));
        if (widget == nullptr || !widget->isWindow() || widget->windowHandle() == nullptr)
            return;
        set_always_on_top(widget, true);
        // QWidget::setWindowFlag would hide and re-create a shown window; the
        // QWindow flag switches in place. The widget's own flags follow, so a
        // later re-creation keeps the state.
        Qt::WindowFlags flags = widget->windowFlags();
        flags.setFlag(Qt::WindowTransparentForInput, on);
        widget->overrideWindowFlags(flags);
        if (widget->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput) != on)
            widget->windowHandle()->setFlag(Qt::WindowTransparentForInput, on);
        widget->setWindowOpacity(alpha / 255.0);
    }
};

} // namespace

WindowStyle& platform_window_style()
{
    static QtWindowStyle qt_window_style;
    return qt_window_style;
}
