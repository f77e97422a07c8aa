// The benchmark's cpu_speed and menu in the console machine: notes the time it
// started (first thing) and its name in the record file, then ends.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "bench_record.h"
#include "die.h"

int main(int argc, char **argv)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    (void)argc;
    const char *slash = strrchr(argv[0], '/');
    const char *name = slash != NULL ? slash + 1 : argv[0];
    char line[96];
    int length = snprintf(line, sizeof line, "%s %lld\n", name, (long long)now.tv_sec * 1000000 + now.tv_usec);
    int fd = open(bench_record_path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        die(1, "%s: cannot open %s\n", name, bench_record_path);
    if (write(fd, line, (size_t)length) != length)
        die(1, "%s: cannot write %s\n", name, bench_record_path);
    close(fd);
    return 0;
}
