// The program's entry point: hands WinMain's command-line text to the application object and lets it work.
#include "launcher.h"

#include <windows.h>

namespace {
CQSCDLauncherApp theApp;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
    theApp.m_lpCmdLine = command_line;
    // InitInstance does all of the work and returns false; the program then ends with exit code 0.
    theApp.InitInstance();
    return 0;
}
