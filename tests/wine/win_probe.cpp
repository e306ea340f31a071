// Reads back what user32 holds for a top-level window, from inside the same Wine
// prefix as the program under test (X11 cannot see these bits):
//
//   win_probe.exe TITLE [X Y]
//
// prints, one per line:
//   found=0|1
//   exstyle=0x........                          GWL_EXSTYLE
//   layered=0|1 alpha=N flags=0x.               GetLayeredWindowAttributes
//   at_point=self|other|none                    WindowFromPoint(X, Y), its top-level
// Exit code 0 when the window was found, 1 when not, 2 on bad arguments.
#include <cstdio>
#include <cwchar>
#include <windows.h>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || (argc != 2 && argc != 4)) {
        std::fprintf(stderr, "usage: win_probe.exe TITLE [X Y]\n");
        return 2;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    std::printf("found=%d\n", window != nullptr ? 1 : 0);
    if (window == nullptr)
        return 1;

    const LONG ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    std::printf("exstyle=0x%08lx\n", static_cast<unsigned long>(ex_style));

    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    const BOOL layered = GetLayeredWindowAttributes(window, &key, &alpha, &flags);
    std::printf("layered=%d alpha=%u flags=0x%lx\n", layered ? 1 : 0, unsigned(alpha),
                static_cast<unsigned long>(flags));

    if (argc == 4) {
        const POINT point{static_cast<LONG>(std::wcstol(argv[2], nullptr, 10)),
                          static_cast<LONG>(std::wcstol(argv[3], nullptr, 10))};
        HWND hit = WindowFromPoint(point);
        HWND top = hit != nullptr ? GetAncestor(hit, GA_ROOT) : nullptr;
        std::printf("at_point=%s\n", top == nullptr ? "none" : (top == window ? "self" : "other"));
    }
    std::fflush(stdout);
    return 0;
}
