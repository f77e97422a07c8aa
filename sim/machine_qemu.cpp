#include "machine_qemu.h"

#include "argument_vector.h"
#include "system_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <utility>
#include <vector>

namespace {

// The machine: qemu's words, then the kernel, its command line and the programs' initramfs.
const std::vector<std::string> machine_command = {MACHINE_QEMU};
const char machine_kernel[] = MACHINE_KERNEL;
const char machine_initramfs[] = MACHINE_INITRAMFS;
const char machine_kernel_arguments[] = MACHINE_KERNEL_ARGUMENTS;
// In the machine's host folder: the board's first serial port (the kernel's console) and qemu's own output.
const char console_log_name[] = "/ttyS0.log";
const char qemu_output_name[] = "/qemu.log";
// The lines of the machine's console output a failure shows.
const size_t log_tail_lines = 25;
// qemu's side of the agent's line, as its child sees it: the one descriptor it inherits.
const int machine_line_descriptor = 3;

std::string file_tail(const std::string &path, size_t count)
{
    std::ifstream in(path);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > count)
            lines.pop_front();
    }
    std::string tail;
    for (const std::string &line : lines)
        tail += "  | " + line + "\n";
    return tail;
}

// In the child: qemu with its output in the folder and the line as its only other descriptor.
[[noreturn]] void run_qemu(std::vector<char *> &argv, const std::string &output, int line, pid_t owner)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies must not leave its machine running
    int nothing = open("/dev/null", O_RDONLY);
    int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (getppid() != owner || nothing < 0 || log < 0 || dup2(nothing, 0) < 0 || dup2(log, 1) < 0 ||
        dup2(log, 2) < 0)
        _exit(127);
    if (nothing > 2)
        close(nothing);
    if (log > 2)
        close(log);
    if (line == machine_line_descriptor ? fcntl(line, F_SETFD, 0) < 0 : dup2(line, machine_line_descriptor) < 0)
        _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

const char machine_kernel_name[] = MACHINE_KERNEL_NAME;

qemu_machine::~qemu_machine()
{
    if (qemu > 0) {
        kill(qemu, SIGKILL);
        while (waitpid(qemu, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// The agent's serial port on one end of a socket pair, qemu's on the other.
bool machine_boot(qemu_machine &machine, const std::string &folder, std::string &error)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = failure("cannot make the machine's serial line");
        return false;
    }
    unique_fd ours(ends[0]), theirs(ends[1]);
    machine.log = folder + console_log_name;
    std::vector<std::string> words = machine_command;
    for (const char *word : {"-kernel", machine_kernel, "-initrd", machine_initramfs, "-append", machine_kernel_arguments})
        words.push_back(word);
    words.insert(words.end(), {"-chardev", "socket,id=agent,fd=" + std::to_string(machine_line_descriptor), "-serial",
                               "file:" + machine.log, "-serial", "chardev:agent"});
    std::vector<char *> argv = argument_vector(words);
    std::string output = folder + qemu_output_name;
    pid_t owner = getpid();
    pid_t child = fork();
    if (child == 0)
        run_qemu(argv, output, theirs.get(), owner);
    theirs.reset();
    if (child < 0) {
        error = failure("cannot fork for qemu");
        return false;
    }
    machine.qemu = child;
    machine.port = std::move(ours);
    return true;
}

std::string machine_log_report(qemu_machine &machine)
{
    if (machine.log.empty())
        return "";
    if (machine.log_shown)
        return "\nthe machine's console output (ttyS0): " + machine.log + ", its end shown above";
    machine.log_shown = true;
    std::string output = machine.log.substr(0, machine.log.size() - std::string(console_log_name).size()) + qemu_output_name;
    return "\nthe machine's console output (ttyS0), " + machine.log + ", ends with:\n" +
           file_tail(machine.log, log_tail_lines) + "qemu's own output:\n" + file_tail(output, log_tail_lines);
}
