// Stands in for the console's cpu_speed and gp2xmenu: records how it was
// started, one tab-separated line appended to the file $CONSOLE_RECORD:
// pid ppid started_ns cwd argc argv... envc env...
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

extern char **environ;

int main(int argc, char **argv)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);  // first, so that latency ends here
    long long started_ns = now.tv_sec * 1000000000LL + now.tv_nsec;

    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        cwd[0] = '\0';
    std::string line = std::to_string(getpid()) + '\t' + std::to_string(getppid()) + '\t' +
                       std::to_string(started_ns) + '\t' + cwd + '\t' + std::to_string(argc);
    for (int i = 0; i < argc; ++i)
        line += '\t' + std::string(argv[i]);
    int envc = 0;
    while (environ[envc] != nullptr)
        ++envc;
    line += '\t' + std::to_string(envc);
    for (int i = 0; i < envc; ++i)
        line += '\t' + std::string(environ[i]);
    line += '\n';

    const char *record = getenv("CONSOLE_RECORD");
    if (record == nullptr)
        return 2;
    int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return 2;
    close(fd);
    return 0;
}
