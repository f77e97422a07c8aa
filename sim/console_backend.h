// What a backend of the simulated console defines: the way the launcher runs, on
// this PC (pc_console.cpp, CMake target pc_console) or in the console machine
// (machine_console.cpp, target machine_console).
// A build links one backend beside console_shared; a third backend defines every
// operation below, and nothing else, in its own file. The rest of the console
// (simulated_console.cpp, console_device.cpp, console_records.cpp,
// console_mounts.cpp) is built on these and written once.
#ifndef CONSOLE_BACKEND_H
#define CONSOLE_BACKEND_H

#include "simulated_console.h"

#include <string>
#include <vector>

// What the backend keeps of its own (descriptors on this PC, the machine there),
// defined in the backend's file; console_state owns it and ends it first.
struct backend_state;

// Its own state and files, for its operations.

// Ends what backend_state holds (kills and reaps what it started, closes what it opened).
void release_backend(backend_state *state);
// The pattern of the backend's host folders, an owned_folder's (e.g. "/tmp/console.XXXXXX").
extern const char console_folder_pattern[];
// Where the launcher's starter finds the console's files, given the host folder: the folder itself or "" (a root of its own).
std::string backend_files_root(const std::string &folder);
// The launcher's command when the caller gives none.
std::vector<std::string> backend_launcher_command();
// The recording stand-in program that the console installs as cpu_speed and the menu, as the backend names it.
std::string console_standin();
// After console_prepare's shared steps: makes backend_state and lays out the files the options ask, here or
// in console_start (where they live only once the launcher's system runs, as in a machine); false with why.
bool backend_prepare(simulated_console &console, std::string &error);

// Starting and ending the launcher.

// Prepares (console_prepare), starts the launcher with its output on pipes; false with why, having released all.
bool console_start(simulated_console &console, const console_options &options, std::string &error);
// Whether the launcher (or the menu that replaced it) runs; once it ended, records its status and collects its output.
bool console_poll_launcher(simulated_console &console);
// Ends the running launcher and records its status, or leaves it to release_backend; console_stop then collects.
void backend_stop_launcher(simulated_console &console);
// Sends a signal to the launcher, or the menu that replaced it, where it runs; false, with errno, when none runs.
bool console_signal_launcher(simulated_console &console, int signal);

// Its device and its output.

// Writes raw bytes to the launcher's device; false, why in console.reports, when they did not all reach it.
bool console_write_bytes(simulated_console &console, const void *bytes, size_t count);
// Until the launcher has read every byte written to its device; false when it ended with bytes left, or in time.
bool wait_drained(simulated_console &console, int timeout_ms);
// Appends what the launcher wrote since the last call to out_text and err_text.
void console_collect(simulated_console &console);
// Complete lines of the stand-ins' record, each one start, parseable or not; none for a released console; false with why.
bool record_lines(simulated_console &console, std::vector<std::string> &lines, std::string &error);
// The launcher's children, zombies included, where it runs; a failed listing says why.
console_child_list console_children(simulated_console &console);

// What the launcher's run shows of the backend.

// Whether the launcher runs under the build's emulator (qemu-arm), which may reorder the environment.
bool console_launcher_emulated(const simulated_console &console);
// What the backend shows beside a failure while the console runs (e.g. its machine's log); "" for nothing.
std::string console_failure_details(const simulated_console &console);
// How long the launcher's loop gets to show what it must not do: native_loop_ms or emulated_loop_ms.
int console_loop_ms(const simulated_console &console);
// simulated_console::exec_ns: CLOCK_MONOTONIC just before the launcher's exec, or 0 where it cannot be seen.
// simulated_console::device: our end of the device, or -1 where the backend does not hold it.

#endif
