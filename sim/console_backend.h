// A backend's contract: the way the launcher runs, on this PC (pc_console.cpp, CMake
// target pc_console) or in the console machine (machine_console.cpp, target
// machine_console). The shared code (console_shared: simulated_console.cpp and the
// files beside it) calls these operations; a backend calls nothing of the shared code
// back. A build links one backend beside console_shared; a third backend defines the
// constants and the ten operations below, and nothing else. The contract suite
// (tests/console_contract_test.cpp) names what each must do, a row per obligation.
#ifndef CONSOLE_BACKEND_H
#define CONSOLE_BACKEND_H

#include "simulated_console.h"

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

// What the backend keeps of one console (descriptors on this PC, the machine there),
// defined in the backend's file.
struct backend_state;

// A backend's constants, defined once as console_backend in its file.
struct console_backend_constants {
    const char *folder_pattern;  // its host folders, an owned_folder's pattern (e.g. "/tmp/console.XXXXXX")
    // True: the launcher's files lie below the host folder (this PC); false: below the root
    // of a system of their own (a machine), which the paths of launcher_start name.
    bool files_in_host_folder;
    std::vector<std::string> launcher_command;  // the launcher's command when the caller gives none
    std::string standin;  // the recording stand-in as the launcher's system names it, installed as each layout_step::standin
    std::vector<std::string> emulator;  // the words ahead of a launcher built for another processor; none
    bool system_emulated;  // the launcher's whole system is emulated, so its loop gets longer to show itself
};
extern const console_backend_constants console_backend;

// The console's places below its files root, whichever way it runs.
const char console_work_folder[] = "/work";    // where the launcher starts
const char console_record_file[] = "/record";  // the stand-ins' record, made before any can start

// One file of the console, its path below the files root (the host folder or the system's root).
struct layout_step {
    enum { folder, standin, empty_file } kind;
    std::string path;
};

// What a start asks of the backend; the shared code fills it from the options and the console.
struct launcher_start {
    std::string host_folder;  // made, and removed after backend_stop, by the shared code; the backend may keep its own files in it
    std::vector<layout_step> layout;  // the console's files, each folder before what it holds
    console_options options;  // as the caller gave them; the layout already holds what they ask of the files
    std::vector<std::string> command;      // the launcher and its arguments
    std::vector<std::string> environment;  // its whole environment
    std::string work_directory;            // where it starts: console_work_folder below the files root
};

// Starts a console. Lays out start.layout below the files root: each folder, a copy of
// console_backend.standin as each standin, an empty file as each empty_file; the options
// menu_directory, menu, cpu_speed and menu_in_work_directory are already in that layout,
// and library_starts in the environment. One empty_file is the stand-ins' record
// (console_record_file below the files root, named to them by start.environment), which
// they append to and backend_read_record reads. options.device: /dev/GPIO there is a FIFO
// whose other end backend_write writes to; without it there is no /dev/GPIO.
// options.menu_directory off: no /usr/gp2x is seen there, even where the host has one.
// Then runs start.command with start.environment in start.work_directory: stdin from
// /dev/null, stdout and stderr on pipes that backend_collect reads; options.closed_streams
// closed at its exec; options.ignored_signals ignored and every other signal at its
// default, none blocked; options.output_reader off: its stdout is a pipe whose reader is
// gone. Sets state as soon as it holds anything, and launcher (its pid where it runs,
// above 0) once it runs. False with why in error (one line, with what the backend can
// show beside it), leaving both for backend_stop, which the shared code then calls. Every
// other operation is called only with the state of a start that succeeded.
bool backend_start(const launcher_start &start, backend_state *&state, pid_t &launcher, std::string &error);

// The operations below that return no error text append each failure they meet, a line
// each, to reports (the console's reports, which its caller tells).

// Whether the launcher, or the menu that replaced it, still runs: launcher_runs;
// launcher_ended once it ended, having reaped it where it runs, with its wait status in
// status (-1 when it is not known); launcher_unknown when it cannot be asked, why in reports.
enum launcher_poll { launcher_runs, launcher_ended, launcher_unknown };
launcher_poll backend_poll(backend_state &state, pid_t launcher, int &status, std::vector<std::string> &reports);
// Sends signal to the launcher, or the menu that replaced it, where it runs; false with
// errno when it cannot (EIO when the backend could not ask, why in reports).
bool backend_signal(backend_state &state, pid_t launcher, int signal, std::vector<std::string> &reports);
// Writes the bytes to the device in one write; false when they did not all reach it.
bool backend_write(backend_state &state, const void *bytes, size_t count, std::vector<std::string> &reports);
// Until the launcher has read every byte written to its device: true then; false when the
// launcher ended first with bytes left (leaving it to backend_poll to reap), or not in time.
bool backend_wait_drained(backend_state &state, pid_t launcher, int timeout_ms, std::vector<std::string> &reports);
// Appends what the launcher wrote since the last call to out and err, without waiting.
void backend_collect(backend_state &state, std::string &out, std::string &err, std::vector<std::string> &reports);
// The whole text of the stand-ins' record so far; false with why in error.
bool backend_read_record(backend_state &state, std::string &text, std::string &error);
// The launcher's children, zombies included, as /proc shows them where it runs; why in
// its error when they cannot be listed.
console_child_list backend_children(backend_state &state, pid_t launcher);
// What the backend can show beside a failure while the console runs (e.g. its machine's
// log); "" for nothing. state is null before a start made any.
std::string backend_failure_details(backend_state *state);
// Ends all a start made, once per console, before the shared code removes its host
// folder. With launcher above 0 (it still runs): ends it, with its wait status in status
// where it reaps it, and appends what it wrote last to out and err. Then kills, closes
// and removes every process, descriptor, mount and file the backend made, on this PC
// and where the launcher runs, and frees state; state is null when the start made none.
void backend_stop(backend_state *state, pid_t launcher, int &status, std::string &out, std::string &err,
                  std::vector<std::string> &reports);

#endif
