// Opens one visible top-level window, as Explorer does for a newly attached volume, and waits for it to be
// closed.
//   window_opener.exe CLASS TITLE RECORD_FILE GIVE_UP_SECONDS
// Appends "open" to RECORD_FILE once the window is shown and "closed" when it is destroyed, then ends with
// exit code 0; after GIVE_UP_SECONDS without being closed it appends "gave up" and ends with exit code 1.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

namespace {

const wchar_t *record_file = nullptr;

void record(const char *line) {
    const HANDLE file = CreateFileW(record_file, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        record("closed");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void CALLBACK give_up(HWND, UINT, UINT_PTR, DWORD) {
    record("gave up");
    PostQuitMessage(1);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 5) return 2;
    const wchar_t *class_name = argv[1];
    const wchar_t *title = argv[2];
    record_file = argv[3];
    const int give_up_seconds = _wtoi(argv[4]);

    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name;
    if (!RegisterClassW(&window_class)) return 2;
    const HWND hwnd = CreateWindowW(class_name, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300,
                                    nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 2;
    ShowWindow(hwnd, SW_SHOW);
    if (!IsWindowVisible(hwnd)) return 2;
    SetTimer(nullptr, 0, static_cast<UINT>(give_up_seconds) * 1000, give_up);
    record("open");

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    LocalFree(argv);
    return static_cast<int>(msg.wParam);
}
