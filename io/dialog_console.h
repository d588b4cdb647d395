// The password dialog's console: the process's standard input and output.
#pragma once

#include "cipher/keyentry.h"

namespace io {

cipher::console& standard_console();

}  // namespace io
