// Stands for the presenter software on the box's volume: records that it ran by writing its own path to
// "ran.txt" beside itself, and ends.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    std::wstring record(self, length);
    record.replace(record.rfind(L'\\') + 1, std::wstring::npos, L"ran.txt");

    char text[MAX_PATH * 3] = {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, self, static_cast<int>(length), text, sizeof text, nullptr,
                                          nullptr);
    const HANDLE file = CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(bytes), &written, nullptr);
    CloseHandle(file);
    return ok && written == static_cast<DWORD>(bytes) ? 0 : 1;
}
