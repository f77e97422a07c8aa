// The console machine's owner: qemu-system-arm booting the ARMv4T board with the
// build's kernel and initramfs, its ending, and its console output (ttyS0) kept in a log.
#ifndef MACHINE_QEMU_H
#define MACHINE_QEMU_H

#include "unique_fd.h"

#include <sys/types.h>

#include <string>

// One running machine; it kills and reaps its qemu when it ends.
struct qemu_machine {
    pid_t qemu = -1;         // the qemu that runs it
    unique_fd port;          // our end of its second serial port, the agent's line
    std::string log;         // its console output (ttyS0) in the host folder
    bool log_shown = false;  // a failure showed the log's end; later ones name its path

    qemu_machine() = default;
    qemu_machine(const qemu_machine &) = delete;
    qemu_machine &operator=(const qemu_machine &) = delete;
    ~qemu_machine();
};

// The kernel and the board the launcher runs on, in a failure's words.
extern const char machine_kernel_name[];
// Starts qemu, its console output and its own in folder, the agent's line on machine.port;
// false with why. It does not wait for the boot: the agent's first line tells that.
bool machine_boot(qemu_machine &machine, const std::string &folder, std::string &error);
// The machine's console output and qemu's own beside a failure: their ends the first time, the log's path after.
std::string machine_log_report(qemu_machine &machine);

#endif
