/*
 * Checks the click-through rule as plain bit arithmetic and the way a window style implementation
 * is installed and found. click_through_style maps one style value to another, so its rows need no
 * window. The short form set_click_through is checked through a recorder that stands in for the
 * platform's implementation while it is in scope. Since neither part opens a window, the tests run
 * without a GUI application.
 */
#include "overlay/win32_style_bits.h"
#include "overlay/window_style.h"
#include "recording_window_style.h"

#include <QTest>

Q_DECLARE_METATYPE(std::int32_t)

class TestWindowStyle : public QObject {
    Q_OBJECT

private slots:
    void constants_have_their_win32_values()
    {
        QCOMPARE(GWL_EXSTYLE, -20);
        // The same index seen as unsigned 32 bits: 4294967296 - 20 is 0xFFFFFFEC.
        QCOMPARE(std::uint32_t(GWL_EXSTYLE), 0xFFFFFFECu);
        QCOMPARE(WS_EX_TOPMOST, 0x8);
        QCOMPARE(WS_EX_TRANSPARENT, 0x20);
        QCOMPARE(WS_EX_LAYERED, 0x80000);
        QCOMPARE(LWA_ALPHA, 0x2u);
    }

    // The Win32 rule; the user32 calls that apply it are checked under Wine.
    void click_through_writes_the_style_bits_data()
    {
        QTest::addColumn<std::int32_t>("start");
        QTest::addColumn<std::int32_t>("after_on");
        QTest::addColumn<std::int32_t>("after_off");

        constexpr std::int32_t base = WS_EX_LAYERED | WS_EX_TOPMOST;
        // With the values above, base is 0x80008 and ghost 0x80028; the two differ in the
        // transparent bit alone.
        constexpr std::int32_t ghost = base | WS_EX_TRANSPARENT;
        // WS_EX_TOOLWINDOW, WS_EX_NOACTIVATE: bits that must survive untouched.
        constexpr std::int32_t others = 0x80 | 0x08000000;
        QTest::newRow("no bits") << 0 << ghost << base;
        QTest::newRow("already layered and topmost") << base << ghost << base;
        QTest::newRow("already transparent") << WS_EX_TRANSPARENT << ghost << base;
        QTest::newRow("all three") << ghost << ghost << base;
        QTest::newRow("other bits kept") << others << (others | ghost) << (others | base);
        QTest::newRow("sign bit kept") << std::int32_t(0x80000000) << std::int32_t(0x80000000 | ghost)
                                       << std::int32_t(0x80000000 | base);
        // Turning on changes nothing here, and turning off must clear one bit, 0x20, and no other.
        QTest::newRow("every bit") << std::int32_t(-1) << std::int32_t(-1) << std::int32_t(~WS_EX_TRANSPARENT);
    }

    void click_through_writes_the_style_bits()
    {
        QFETCH(std::int32_t, start);
        QFETCH(std::int32_t, after_on);
        QFETCH(std::int32_t, after_off);
        const std::int32_t on = click_through_style(start, true);
        QCOMPARE(on, after_on);
        // Off is applied to the result of on, as in use. That is why a start value that was
        // already transparent ends without the bit.
        QCOMPARE(click_through_style(on, false), after_off);
    }

    void the_installed_implementation_serves_the_short_form()
    {
        {
            RecorderInstalled installed;
            QCOMPARE(&window_style(), &installed.recorder);
            set_click_through(42, true);
            set_click_through(7, false, 128);
            QCOMPARE(installed.recorder.click_through[42], true);
            QCOMPARE(installed.recorder.click_through[7], false);
            // Opacity 245 unless asked otherwise.
            QCOMPARE(installed.recorder.calls.size(), 2);
            QCOMPARE(installed.recorder.calls[0].alpha, 245);
            QCOMPARE(installed.recorder.calls[1].alpha, 128);
        }
        // The recorder went out of scope with the block above, and the platform's own
        // implementation must be back in place.
        QCOMPARE(&window_style(), &platform_window_style());
    }
};

QTEST_GUILESS_MAIN(TestWindowStyle)
#include "test_window_style.moc"
