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
        QCOMPARE(std::uint32_t(GWL_EXSTYLE), 0xFFFFFFECu);
        QCOMPARE(WS_EX_TOPMOST, 0x8);
        QCOMPARE(WS_EX_TRANSPARENT, 0x20);
        QCOMPARE(WS_EX_LAYERED, 0x80000);
        QCOMPARE(LWA_ALPHA, 0x2u);
    }

    void set_clickthrough_writes_the_style_bits_data()
    {
        QTest::addColumn<std::int32_t>("start");
        QTest::addColumn<std::int32_t>("after_on");
        QTest::addColumn<std::int32_t>("after_off");

        constexpr std::int32_t base = WS_EX_LAYERED | WS_EX_TOPMOST;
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
        QTest::newRow("every bit") << std::int32_t(-1) << std::int32_t(-1) << std::int32_t(~WS_EX_TRANSPARENT);
    }

    void set_clickthrough_writes_the_style_bits()
    {
        QFETCH(std::int32_t, start);
        QFETCH(std::int32_t, after_on);
        QFETCH(std::int32_t, after_off);
        constexpr NativeHandle hwnd = 0x1234;

        RecordingWindowStyle api;
        api.ex_style[hwnd] = start;
        set_clickthrough(api, hwnd, true);
        QCOMPARE(api.ex_style[hwnd], after_on);
        set_clickthrough(api, hwnd, false);
        QCOMPARE(api.ex_style[hwnd], after_off);

        // Each call: read, write, then opacity 245 with LWA_ALPHA only.
        QCOMPARE(api.calls.size(), 6);
        for (int i = 0; i < api.calls.size(); i += 3) {
            QCOMPARE(api.calls[i].name, QStringLiteral("GetWindowLongW"));
            QCOMPARE(api.calls[i].value, GWL_EXSTYLE);
            QCOMPARE(api.calls[i + 1].name, QStringLiteral("SetWindowLongW"));
            QCOMPARE(api.calls[i + 1].flags, std::uint32_t(GWL_EXSTYLE));
            QCOMPARE(api.calls[i + 2].name, QStringLiteral("SetLayeredWindowAttributes"));
            QCOMPARE(api.calls[i + 2].value, 245);
            QCOMPARE(api.calls[i + 2].flags, LWA_ALPHA);
            for (int j = i; j < i + 3; ++j)
                QCOMPARE(api.calls[j].hwnd, hwnd);
        }
    }

    void explicit_alpha_is_passed_through()
    {
        RecordingWindowStyle api;
        set_clickthrough(api, 7, false, 128);
        QCOMPARE(api.calls.last().value, 128);
    }

    void the_installed_implementation_serves_the_short_form()
    {
        {
            RecorderInstalled installed;
            QCOMPARE(&window_style_api(), &installed.recorder);
            set_clickthrough(42, true);
            QCOMPARE(installed.recorder.ex_style[42], WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TRANSPARENT);
        }
        QCOMPARE(&window_style_api(), &platform_window_style_api());
    }
};

QTEST_GUILESS_MAIN(TestWindowStyle)
#include "test_window_style.moc"
