#include "windows_system.h"

namespace platform::windows {

namespace {

SRWLOCK creating = SRWLOCK_INIT;

// The process's one console control handler, on a thread of its own: the console put
// back as the dialog found it, then a created output waited for until it carries its
// delete mark. Not handled: the system's handler then ends the process.
BOOL WINAPI on_console_control(DWORD) {
    console_before_end();
    AcquireSRWLockExclusive(&creating);
    ReleaseSRWLockExclusive(&creating);
    return FALSE;
}

LONG WINAPI end_without_report(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

}  // namespace

void trap_process_ends() {
    // No dialog box for a crash or a drive without its medium: the call fails instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(end_without_report);
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

void lock_creation() { AcquireSRWLockExclusive(&creating); }
void unlock_creation() { ReleaseSRWLockExclusive(&creating); }

bool mark_for_removal(HANDLE h, bool removed) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(removed ? TRUE : FALSE)};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace platform::windows
