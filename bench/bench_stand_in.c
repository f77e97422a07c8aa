// The benchmark's cpu_speed and menu in the console machine: notes the time it
// started (first thing) and its name in the record file, then ends.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "bench_record.h"

int main(int argc, char **argv)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    (void)argc;
    const char *name = strrchr(argv[0], '/') != NULL ? strrchr(argv[0], '/') + 1 : argv[0];
    char line[96];
    int length = snprintf(line, sizeof line, "%s %lld\n", name, (long long)now.tv_sec * 1000000 + now.tv_usec);
    int fd = open(bench_record_path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0 || write(fd, line, (size_t)length) != length)
        return 1;
    close(fd);
    return 0;
}
