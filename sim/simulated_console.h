// The console on a PC: the launcher runs in a private mount namespace where
// /dev/GPIO is a FIFO we write state words into, /usr/gp2x holds a recording
// stand-in menu, ./cpu_speed is a recording stand-in and SDL draws nowhere.
// Or, linked with machine_console instead, the same console inside a booted
// ARMv4T machine. This is the console's API, written once (console_shared); the
// backend that runs the launcher answers to console_backend.h.
#ifndef SIMULATED_CONSOLE_H
#define SIMULATED_CONSOLE_H

#include "standin_record.h"

#include <stdint.h>
#include <sys/types.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// What the console is started without, so that each failure path can be seen.
struct console_options {
    bool device = true;          // /dev/GPIO exists
    bool menu_directory = true;  // /usr/gp2x exists
    bool menu = true;            // /usr/gp2x/gp2xmenu exists
    bool library_starts = true;  // SDL finds a video driver
    bool cpu_speed = true;       // ./cpu_speed exists
    bool menu_in_work_directory = false;  // a stand-in gp2xmenu in the working directory too
    std::vector<int> closed_streams;      // standard descriptors the launcher starts without
    std::vector<int> ignored_signals;     // ignored when the launcher starts; all others default
    bool output_reader = true;            // false: stdout is a pipe whose reader is gone
};

// Set in the environment, this breaks every console's set-up on purpose, so
// that a test of the suite can see how it reports a console that cannot start.
inline const char console_break_variable[] = "CONSOLE_BREAK_SETUP";

// What a console holds while it runs (console_internal.h): its folder, its launcher,
// and what its backend keeps of its own (console_backend.h). No user of the console sees into it.
struct console_state;
// Ends what the state holds: its folder; console_stop ended its backend's state first.
struct console_state_release {
    void operator()(console_state *state) const;
};

// What a console holds, handed over whole by a move.
struct console_parts {
    console_options options;
    std::vector<std::string> command;      // the launcher and its arguments
    std::vector<std::string> environment;  // the launcher's whole environment
    std::string work_directory;            // where the launcher starts, with ./cpu_speed
    uint32_t device_word = 0;              // the state word written last
    std::string out_text;                  // what has arrived on the launcher's stdout so far
    std::string err_text;                  // and on its stderr
    std::vector<std::string> reports;      // what operations that return no error met, a failure each; whoever tells them empties it
    int status = -1;                       // wait status once the process ended
    std::unique_ptr<console_state, console_state_release> state;  // none before it is prepared, after its stop
};

// Owns what it starts, as one owner: its destructor ends and reaps the process,
// closes the descriptors and removes the folder. A moved-from console holds nothing.
struct simulated_console : console_parts {
    simulated_console() = default;
    simulated_console(simulated_console &&other) noexcept;
    simulated_console &operator=(simulated_console &&other) noexcept;
    simulated_console(const simulated_console &) = delete;
    simulated_console &operator=(const simulated_console &) = delete;
    ~simulated_console();

    const std::string &root() const;  // host folder holding the console's files; "" when none
    pid_t launcher() const;           // -1 when none runs; on the machine, its pid there
};

// What the console's backend keeps of it (console_backend.h), for the backend's own extras
// beside the contract (pc_console.h); null before a start made any and after its stop.
struct backend_state;
backend_state *console_backend_state(const simulated_console &console);

// One file of the console, its path below the files root (the host folder or the system's root).
struct layout_step {
    enum { folder, standin, empty_file } kind;
    std::string path;
};
// The files that a console started with options holds below its files root, each folder
// before what it holds: what a start asks its backend to lay out.
std::vector<layout_step> console_layout(const console_options &options);

// Prepares the console and starts the launcher inside it, output on pipes; false with
// why, having released all it made.
bool console_start(simulated_console &console, const console_options &options, std::string &error);

// Sets the buttons' state word, little-endian as the device delivers it. The writes
// are false when the bytes did not all reach the device, why in the console's reports.
bool console_write_word(simulated_console &console, uint32_t word);
// Several state words in one write, so that they reach the launcher in one drain.
bool console_write_words(simulated_console &console, const std::vector<uint32_t> &words);
// Sends raw bytes, e.g. a short read; false when they did not all reach the device,
// why in the console's reports.
bool console_write_bytes(simulated_console &console, const void *bytes, size_t count);
// Writes the state words in one write, followed by as many unchanged copies of the
// last as the launcher needs for its loop to have sampled the last word once it has
// read them all, and waits until it has read them. With no words, one copy: proof
// that the launcher still reads its device. The launcher must have read every
// earlier word and have nothing queued (a signal it turns into an event delays the
// sampling by a read). False when it stopped reading first, or not in time, or the words were not written.
bool console_write_sampled(simulated_console &console, const std::vector<uint32_t> &words, int timeout_ms);
// Until the launcher has read every byte written to its device; false when it ended with
// bytes left (its end then recorded, as console_poll_launcher does), or not in time.
bool console_wait_drained(simulated_console &console, int timeout_ms);
// Waits until the stand-ins have recorded at least count starts; false in time, or, why
// in the console's reports, when the record cannot be read.
bool console_wait_records(simulated_console &console, size_t count, int timeout_ms);
// Waits for the process (launcher or the menu that replaced it) to end.
bool console_wait_exit(simulated_console &console, int timeout_ms);
// Whether the launcher (or the menu) runs; once it ended, reaps it, records its status
// and collects its output.
bool console_poll_launcher(simulated_console &console);
// How long a test gives the launcher's loop to do what it must not (end, start
// something) where no word it reads can show that it did not: longer under emulation.
int console_loop_ms(const simulated_console &console);
// The pattern of this way's host folders (an owned_folder's, e.g. "/tmp/console.XXXXXX").
const char *console_folder_pattern();
// The recording stand-in program that the console installs as cpu_speed and the menu,
// as the launcher's system names it.
const std::string &console_standin();
// Sends a signal to the launcher, or to the menu that replaced it, where it runs.
// False, with errno, when none runs there.
bool console_signal_launcher(simulated_console &console, int signal);
// The launcher's children as listed, or why they could not be listed. It equals a
// list of pids only when it was listed, so a failed listing never passes for "none".
struct console_child_list {
    std::vector<pid_t> pids;
    std::string error;  // empty when listed
};
bool operator==(const console_child_list &listed, const std::vector<pid_t> &pids);
std::ostream &operator<<(std::ostream &out, const console_child_list &listed);
// The launcher's children, zombies included, as /proc shows them where it runs; none for a released console.
console_child_list console_children(simulated_console &console);
// Reads what the launcher wrote since the last call into out_text and err_text.
void console_collect(simulated_console &console);
// Every start recorded so far (none for a released console, whose record went with it);
// false, with why, when the record cannot be read or a line cannot be parsed, records then
// holding the lines that could.
bool console_read_records(simulated_console &console, std::vector<console_record> &records,
                          std::string &error);
// What the console can show beside a failure, while it runs: in the machine, its kernel and
// the end of its console output; "" on this PC.
std::string console_failure_details(const simulated_console &console);
// True when the launcher runs under the build's emulator (qemu-arm), whose versions
// differ in the order they hand the environment over.
bool console_launcher_emulated(const simulated_console &console);
// Ends the process if still running, reaps it, collects what it wrote last, ends all
// its backend made and removes the console's folder, before the console's end; the
// destructor does it too.
void console_stop(simulated_console &console);

#endif
