// A backend's contract: the way the launcher runs, on this PC (pc_console.cpp, CMake
// target pc_console) or in the console machine (machine_console.cpp, target
// machine_console). The shared code (console_shared: simulated_console.cpp and the
// files beside it) calls these operations, and calls go one way: a backend's operations
// call nothing of the shared code, and a backend includes of it only this header and
// simulated_console.h, never console_internal.h (a header of a backend's extras, such as
// pc_console.h, may reach its state through console_backend_state); the helpers beside them
// (monotonic_clock.h, unique_fd.h, formats/) are anyone's. A build links one backend
// beside console_shared. A third backend defines, in files of its own, the constants, a
// stand-in and the ten operations below, and nothing else; the numbered obligations
// under each are all it must do. The contract suite (tests/console_contract_test.cpp)
// checks them, a row per obligation where a row can tell, and the launcher's suite
// (tests/launcher_test.cpp) runs on every backend too: link both with the new target as
// tests/console-build/CMakeLists.txt links them with machine_console.
#ifndef CONSOLE_BACKEND_H
#define CONSOLE_BACKEND_H

#include "simulated_console.h"

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

// What the backend keeps of one console (its launcher and descriptors on this PC, its
// machine there), defined in the backend's file. The backend owns its launcher: it keeps
// the launcher's pid itself, so no operation is given it.
struct backend_state;

// A backend's constants, defined once as console_backend in its file.
struct console_backend_constants {
    const char *folder_pattern;  // its host folders, an owned_folder's pattern (e.g. "/tmp/console.XXXXXX")
    // True: the launcher's files lie below the host folder (this PC); false: below the root
    // of a system of their own (a machine), which the paths of launcher_start name.
    bool files_in_host_folder;
    // The launcher's command when the caller gives none. When emulator is not empty, its
    // words are this command's first words: that is how a console tells that its launcher is emulated.
    std::vector<std::string> launcher_command;
    // The recording stand-in as the launcher's system names it, installed as each
    // layout_step::standin. At each start, it:
    //  1. appends one line, in the format of formats/standin_record_line.h (written with its
    //     standin_record_write), to the file that $CONSOLE_RECORD (standin_record_variable) names;
    //  2. never creates that file: it opens it to append only, so that a stand-in orphaned
    //     by a stopped console cannot put it back in a folder being removed;
    //  3. is a program of the launcher's system, which the backend's build makes: this PC's
    //     is sim/standin.cpp, the machine's machine/standin.c.
    std::string standin;
    std::vector<std::string> emulator;  // the words ahead of a launcher built for another processor; none
    bool system_emulated;  // the launcher's whole system is emulated, so its loop gets longer to show itself
};
extern const console_backend_constants console_backend;

// The console's places below its files root, whichever way it runs.
const char console_work_folder[] = "/work";    // where the launcher starts
const char console_record_file[] = "/record";  // the stand-ins' record, made before any can start

// What a start asks of the backend; the shared code fills it from the options and the console.
// Paths: with console_backend.files_in_host_folder, work_directory and the record's path
// in environment arrive already prefixed with host_folder; the paths of layout never are;
// command's are as the launcher's system names them.
struct launcher_start {
    std::string host_folder;  // made, and removed after backend_stop, by the shared code; the backend may keep its own files in it
    std::vector<layout_step> layout;  // the console's files (simulated_console.h), each folder before what it holds: the one list to lay out
    console_options options;  // as the caller gave them; layout and environment already hold what they ask of the files
    std::vector<std::string> command;      // the launcher and its arguments
    std::vector<std::string> environment;  // its whole environment, $CONSOLE_RECORD among it
    std::string work_directory;            // where it starts: console_work_folder below the files root
};

// Every operation that returns false with an error text sets a text of one line, never
// an empty one. Those that return no error text append each failure they meet, a line
// each, to reports (the console's reports, which its caller tells); a failure that every
// later call would meet again (a machine that stopped answering) may be told once.

// Starts a console:
//  1. Lays out start.layout below the files root, in its order: each folder; a copy of
//     console_backend.standin, which may run, as each standin; an empty file as each
//     empty_file. One empty_file is the stand-ins' record (console_record_file), made
//     before the launcher starts, which they append to and backend_read_record reads.
//     start.layout is the one list of the console's files: a backend computes none of its
//     own (its own files, as this PC's staging, may lie beside them in the host folder).
//  2. options.device: /dev/GPIO there is a FIFO whose writer's end is open before the
//     launcher starts and held until backend_stop, opened as formats/fifo_read.h's
//     fifo_open_writer_end opens it (read-write, non-blocking, closed on exec); backend_write
//     writes to it. Without it there is no /dev/GPIO there, and a write need reach nothing.
//  3. options.menu_directory off: no /usr/gp2x is seen there, even where the host has one.
//  4. Runs start.command with start.environment, and nothing else of the backend's, in
//     start.work_directory: stdin from /dev/null, stdout and stderr on pipes that
//     backend_collect reads; options.closed_streams closed at its exec;
//     options.ignored_signals ignored and every other signal at its default, none blocked;
//     options.output_reader off: its stdout is a pipe whose reader is gone.
//  5. The launcher inherits no descriptor of the backend: its end of the device, its ends
//     of the pipes and whatever else it holds are closed at the exec.
//  6. Sets state as soon as it holds anything, and launcher (its pid where it runs, above
//     0, which the console shows) once it runs.
//  7. False with why in error (one line, with what the backend can show beside it), leaving
//     state for backend_stop, which the shared code then calls. Every other operation is
//     called only with the state of a start that succeeded.
bool backend_start(const launcher_start &start, backend_state *&state, pid_t &launcher, std::string &error);

// Whether the launcher, or the menu that replaced it, still runs:
//  1. launcher_runs while it runs;
//  2. launcher_ended once it ended, having reaped it where it runs, with its wait status in
//     status as the host's <sys/wait.h> decodes it (WIFEXITED, WTERMSIG and the rest; a
//     system that encodes it otherwise is translated), or -1 when it is not known;
//  3. launcher_unknown when it cannot be asked, why in reports.
// Once it answered launcher_ended, backend_poll and backend_signal are not called again;
// every other operation still is, until backend_stop.
enum launcher_poll { launcher_runs, launcher_ended, launcher_unknown };
launcher_poll backend_poll(backend_state &state, int &status, std::vector<std::string> &reports);
// Sends signal to the launcher, or the menu that replaced it, where it runs; false with
// errno when it cannot (EIO when the backend could not ask, why in reports).
bool backend_signal(backend_state &state, int signal, std::vector<std::string> &reports);
// Writes the bytes to the device's writer's end in one write; false when they did not all
// reach it.
bool backend_write(backend_state &state, const void *bytes, size_t count, std::vector<std::string> &reports);
// Until the launcher has read every byte written to its device; also called after the
// launcher ended:
//  1. true once FIONREAD, asked of the writer's end, counts no byte left (fifo_read.h's
//     fifo_wait_read);
//  2. false when the launcher ended first with bytes left, leaving it to backend_poll to
//     reap, or not in time (timeout_ms).
bool backend_wait_drained(backend_state &state, int timeout_ms, std::vector<std::string> &reports);
// Appends what the launcher wrote since the last call to out and err, without waiting;
// also after it ended, until the pipes are empty.
void backend_collect(backend_state &state, std::string &out, std::string &err, std::vector<std::string> &reports);
// The whole text of the stand-ins' record so far, its last line perhaps still being
// written; false with why in error.
bool backend_read_record(backend_state &state, std::string &text, std::string &error);
// The launcher's children, zombies included, as /proc shows them where it runs; also
// called after the launcher ended, when it has none; why in its error when they cannot be listed.
console_child_list backend_children(backend_state &state);
// What the backend can show beside a failure while the console runs (e.g. its machine's
// log); "" for nothing. state is null before a start made any.
std::string backend_failure_details(backend_state *state);
// Ends all a start made, once per console, before the shared code removes its host folder:
//  1. A launcher that still runs (backend_poll never answered launcher_ended): ends it,
//     with its wait status in status (as backend_poll gives it) where it reaps it, and
//     appends what it wrote last to out and err.
//  2. Then kills, closes and removes every process, descriptor, mount and file the
//     backend made, on this PC and where the launcher runs, and frees state.
// state is null when the start made none.
void backend_stop(backend_state *state, int &status, std::string &out, std::string &err,
                  std::vector<std::string> &reports);

// A backend's own extras beside the contract, which only a tool of its own needs, sit in
// its own header and reach the state through console_backend_state (simulated_console.h):
// this PC's gives the benchmark its exec's time (pc_console.h). The shared code and the
// contract suite need none.

#endif
