#include "platform/process.h"

#include "windows_system.h"

#include <fcntl.h>

#include <cstdio>

namespace platform {

using windows::handle_of;
using windows::is_open;

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the
// process was started without such a handle, so no file can take their numbers; NUL
// behind them makes the missing handle a real one, as /dev/null does on Linux.
void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (is_open(handle_of(fd))) continue;
        const int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_NOINHERIT);
        if (opened == -1) continue;
        // _dup2 on 0..2 also sets the process's standard handle.
        if (opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
    windows::trap_process_ends();
}

// _dup2 sets the process's standard handle too.
void send_standard_output_to_error() {
    std::fflush(stdout);
    (void)_dup2(2, 1);
}

time_of_day local_time_of_day() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wMinute, now.wSecond, static_cast<unsigned>(now.wMilliseconds / 10)};
}

unsigned processor_count() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        unsigned count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
        return count;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1U;
}

}  // namespace platform
