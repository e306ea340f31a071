#include "overlay/window_style.h"

#include "app/keep_topmost.h"

#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace {

// Extended-style bits without a Qt counterpart are kept on the window, so
// they read back as written.
constexpr const char* kOtherBits = "_qm_ex_style_other_bits";
constexpr const char* kLayered = "_qm_ex_style_layered";
constexpr const char* kAlpha = "_qm_layered_alpha";
constexpr std::int32_t kMappedBits = WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_LAYERED;

// The same effect through Qt: stays-on-top for the topmost bit, input
// transparency of the native window for the transparent bit, and window
// opacity for the layered alpha.
class QtWindowStyle final : public WindowStyleApi {
public:
    std::int32_t get_window_long(NativeHandle hwnd, int index) override
    {
        QWidget* widget = find(hwnd, index);
        if (widget == nullptr)
            return 0;
        const QWindow* window = widget->windowHandle();
        std::int32_t bits = widget->property(kOtherBits).toInt();
        if (window->flags().testFlag(Qt::WindowStaysOnTopHint))
            bits |= WS_EX_TOPMOST;
        if (window->flags().testFlag(Qt::WindowTransparentForInput))
            bits |= WS_EX_TRANSPARENT;
        if (widget->property(kLayered).toBool())
            bits |= WS_EX_LAYERED;
        return bits;
    }

    std::int32_t set_window_long(NativeHandle hwnd, int index, std::int32_t value) override
    {
        const std::int32_t previous = get_window_long(hwnd, index);
        QWidget* widget = find(hwnd, index);
        if (widget == nullptr)
            return 0;
        widget->setProperty(kOtherBits, value & ~kMappedBits);
        set_always_on_top(widget, (value & WS_EX_TOPMOST) != 0);
        set_transparent_for_input(widget, (value & WS_EX_TRANSPARENT) != 0);
        const bool layered = (value & WS_EX_LAYERED) != 0;
        widget->setProperty(kLayered, layered);
        // A window that stops being layered is opaque again.
        if (!layered)
            widget->setWindowOpacity(1.0);
        else if (widget->property(kAlpha).isValid())
            widget->setWindowOpacity(widget->property(kAlpha).toInt() / 255.0);
        return previous;
    }

    bool set_layered_window_attributes(NativeHandle hwnd, std::uint32_t, std::uint8_t alpha,
                                       std::uint32_t flags) override
    {
        QWidget* widget = find(hwnd, GWL_EXSTYLE);
        // Like user32: only a layered window has an opacity of its own.
        if (widget == nullptr || !widget->property(kLayered).toBool())
            return false;
        if (flags & LWA_ALPHA) {
            widget->setProperty(kAlpha, int(alpha));
            widget->setWindowOpacity(alpha / 255.0);
        }
        return true;
    }

private:
    static QWidget* find(NativeHandle hwnd, int index)
    {
        if (index != GWL_EXSTYLE)
            return nullptr;
        QWidget* widget = QWidget::find(WId(hwnd));
        if (widget == nullptr || !widget->isWindow() || widget->windowHandle() == nullptr)
            return nullptr;
        return widget;
    }

    static void set_transparent_for_input(QWidget* widget, bool on)
    {
        // QWidget::setWindowFlag would hide and re-create a shown window; the
        // QWindow flag switches input transparency in place. The widget's own
        // flags follow, so a later re-creation keeps the state.
        Qt::WindowFlags flags = widget->windowFlags();
        flags.setFlag(Qt::WindowTransparentForInput, on);
        widget->overrideWindowFlags(flags);
        QWindow* window = widget->windowHandle();
        if (window->flags().testFlag(Qt::WindowTransparentForInput) != on)
            window->setFlag(Qt::WindowTransparentForInput, on);
    }
};

} // namespace

WindowStyleApi& platform_window_style_api()
{
    static QtWindowStyle qt_window_style;
    return qt_window_style;
}
