// Stands in for the console's cpu_speed and gp2xmenu: records how it was
// started (standin_record.h) as one line appended to the file $CONSOLE_RECORD, which the console made.
#include "standin_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

extern char **environ;

namespace {

// Every open descriptor and what it names, as /proc shows it.
std::vector<std::pair<int, std::string>> open_descriptors()
{
    std::vector<std::pair<int, std::string>> descriptors;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return descriptors;
    for (dirent *entry; (entry = readdir(dir)) != nullptr;) {
        int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == dirfd(dir))
            continue;
        char target[PATH_MAX] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) < 0)
            target[0] = '\0';
        descriptors.emplace_back(fd, target);
    }
    closedir(dir);
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

std::vector<int> ignored_signals()
{
    std::vector<int> ignored;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored.push_back(signal);
    }
    return ignored;
}

}  // namespace

int main(int argc, char **argv)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);  // first, so that latency ends here
    console_record record;
    record.started_ns = now.tv_sec * 1000000000LL + now.tv_nsec;
    record.pid = getpid();
    record.ppid = getppid();
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        record.cwd = cwd;
    record.argv.assign(argv, argv + argc);
    for (char **entry = environ; *entry != nullptr; ++entry)
        record.env.push_back(*entry);
    record.descriptors = open_descriptors();
    record.ignored_signals = ignored_signals();
    std::string line = format_standin_record(record);

    const char *path = getenv(standin_record_variable);
    if (path == nullptr)
        return 2;
    // Never created here: one orphaned by a stopped console must not put it back in a folder being removed.
    int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return 2;
    close(fd);
    return 0;
}
