// Starts a program the way the Linux tests cannot under wine, and reports what a
// shell would see afterwards:
//   probe console "command line" [--read-line]
//     prints "before <mode> after <mode> exit <status>" for the console's input mode
//     around the run; with --read-line it then reads one line from the console, as the
//     shell would next, and prints "next [<line>]".
//   probe without stdin|stdout|stderr "command line"
//     runs the program with that standard handle missing and prints "exit <status>".
//   probe cpu
//     prints "avx2 1" when the run-time check the cipher makes finds AVX2, else "avx2 0".
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The probe outlives a Ctrl-C; unlike SetConsoleCtrlHandler(nullptr, TRUE) a handler
// is not inherited, so the child keeps the default behaviour.
BOOL WINAPI survive(DWORD) { return TRUE; }

bool run(std::string command, STARTUPINFOA& startup, DWORD& status) {
    PROCESS_INFORMATION child{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child) == 0) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", command.c_str(), GetLastError());
        return false;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return true;
}

int console(const std::string& command, bool read_line) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD before = 0;
    if (GetConsoleMode(in, &before) == 0) {
        std::fputs("standard input is not a console\n", stderr);
        return 2;
    }
    SetConsoleCtrlHandler(survive, TRUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    DWORD status = 0;
    if (!run(command, startup, status)) return 2;
    DWORD after = 0;
    GetConsoleMode(in, &after);
    std::printf("before %lx after %lx exit %lu\n", before, after, status);
    std::fflush(stdout);
    if (read_line) {
        std::string next;
        char byte = 0;
        DWORD got = 0;
        while (ReadFile(in, &byte, 1, &got, nullptr) != 0 && got == 1 && byte != '\n')
            if (byte != '\r') next += byte;
        std::printf("next [%s]\n", next.c_str());
        std::fflush(stdout);
    }
    return 0;
}

int without(const std::string& which, const std::string& command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = which == "stdin" ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = which == "stdout" ? nullptr : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = which == "stderr" ? nullptr : GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (h != nullptr) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    DWORD status = 0;
    if (!run(command, startup, status)) return 2;
    std::fflush(stdout);
    std::fprintf(stderr, "exit %lu\n", status);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "console" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "--read-line")))
        return console(argv[2], argc == 4);
    if (mode == "without" && argc == 4) return without(argv[2], argv[3]);
    if (mode == "cpu" && argc == 2) {
        __builtin_cpu_init();
        std::printf("avx2 %d\n", __builtin_cpu_supports("avx2") ? 1 : 0);
        return 0;
    }
    std::fputs("usage: probe console \"command line\" [--read-line]\n"
               "       probe without stdin|stdout|stderr \"command line\"\n"
               "       probe cpu\n",
               stderr);
    return 2;
}
