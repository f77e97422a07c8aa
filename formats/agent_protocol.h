// What the simulated console's host side and the machine's agent say on the
// machine's second serial port: one request a line, one reply a line. A request
// is a word and its arguments, one space apart: text in hex, numbers in decimal,
// lists comma-separated, "-" for empty text or an empty list. A reply is "ok" and
// its values, or "error" and a message in plain words. C and C++ read it alike.
#ifndef AGENT_PROTOCOL_H
#define AGENT_PROTOCOL_H

static const char agent_serial_port[] = "/dev/ttyS1";
static const char agent_ready[] = "ready";  // the agent's first line, once it serves
static const char agent_ok[] = "ok";
static const char agent_error[] = "error";
static const char agent_empty[] = "-";

static const char agent_mkdir[] = "mkdir";    // PATH
static const char agent_file[] = "file";      // PATH: an empty file
static const char agent_copy[] = "copy";      // FROM TO: a copy that may run
static const char agent_device[] = "device";  // PATH: a FIFO the agent holds open, read-write
// CWD OUTPUT_READER(0/1) CLOSED_STREAMS IGNORED_SIGNALS ARGV ENV -> PID EXEC_US, the
// machine's clock (gettimeofday, in microseconds) just before its exec
static const char agent_start[] = "start";
static const char agent_write[] = "write";        // BYTES: into the device -> US, the clock just before the write
static const char agent_drain[] = "drain";        // MS -> DRAINED(0/1): the device read empty, or the launcher ended
static const char agent_state[] = "state";        // MS: waits that long at most for the end -> RUNNING(0/1) STATUS
static const char agent_signal[] = "signal";      // SIGNAL: to the launcher
static const char agent_children[] = "children";  // -> PIDS: the launcher's, zombies too
static const char agent_read[] = "read";          // PATH -> BYTES
static const char agent_collect[] = "collect";    // -> OUT ERR: what the launcher wrote since the last time, 16 KiB of each at most
// CWD TIMEOUT_MS ARGV: runs a program to its end, with the agent's environment, its stdout
// and stderr on one pipe -> KILLED(0/1) STATUS EXEC_US END_US DROPPED OUTPUT (whether it
// outlived the timeout and was killed, Linux's wait status, the clock just before its
// exec and once it was reaped, and its output: the first 16 KiB, the cut marked by
// DROPPED, the count of bytes it wrote past them, which were read and not kept)
static const char agent_run[] = "run";

enum { agent_line_size = 65536 };

#endif
