// The console as a machine (machine_console.cpp): what a program that runs the
// launcher there may tell about the machine beside a failure.
#ifndef MACHINE_CONSOLE_H
#define MACHINE_CONSOLE_H

#include <string>

// The kernel and the board the launcher runs on, in a failure's words.
extern const char machine_kernel_name[];
// The end of the console output (ttyS0) and of qemu's errors of the machine started
// last, with the log's path, while it runs; "" when none does.
std::string machine_console_output();
// What the console's operations that return no error met since the last call, one
// failure with its context a line, for the caller to tell; "" when nothing.
std::string machine_console_reports();

#endif
