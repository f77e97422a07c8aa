// The console machine's /init: mounts /proc and a /tmp, makes unaligned accesses
// fatal, runs the program named on the kernel's command line in an empty folder
// of its own, prints how it ended, and restarts the machine, which ends qemu (-no-reboot). Its lines start
// with "machine:"; machine/run.sh reads them.
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine_call.h"

extern char **environ;

static const char run_folder[] = "/tmp/run";
static const char version_file[] = "/proc/version";

// Each number is the instruction's immediate: these inline, with -O2, as the runtime's do.
static long make_folder(const char *folder, long mode)
{
    return linux_call2(linux_mkdir, (long)folder, mode);
}

static long mount_kind(const char *kind, const char *folder)
{
    return linux_call5(linux_mount, (long)kind, (long)folder, (long)kind, 0, 0);
}

// LINUX_REBOOT_MAGIC1, MAGIC2 and CMD_RESTART: with -no-reboot, qemu ends.
static long restart(void)
{
    return linux_call4(linux_reboot, (long)0xfee1dead, 672274793, 0x01234567, 0);
}

static int mount_on(const char *kind, const char *folder)
{
    long result = make_folder(folder, 0755);
    if (linux_failed(result) && result != -machine_eexist)  // the initramfs has it
        return printf("machine: cannot make %s (Linux error %ld)\n", folder, -result), -1;
    result = mount_kind(kind, folder);
    if (linux_failed(result))
        return printf("machine: cannot mount %s on %s (Linux error %ld)\n", kind, folder, -result), -1;
    return 0;
}

static void print_kernel(void)
{
    char version[256] = "";
    FILE *file = fopen(version_file, "r");
    if (file == NULL || fgets(version, sizeof version, file) == NULL)
        strcpy(version, "unknown (no /proc/version)\n");
    if (file != NULL)
        fclose(file);
    printf("machine: kernel %s", version);
}

static int run(char **argv)
{
    long result = make_folder(run_folder, 0700);
    if (linux_failed(result) || chdir(run_folder) != 0)
        return printf("machine: cannot make and enter %s (Linux error %ld)\n", run_folder, -result), -1;
    pid_t pid;
    int error = posix_spawn(&pid, argv[0], NULL, NULL, argv, environ);
    if (error != 0)
        return printf("machine: cannot start %s (error %d, %s)\n", argv[0], error, strerror(error)), -1;
    int status;
    if (waitpid(pid, &status, 0) != pid)
        return printf("machine: lost %s\n", argv[0]), -1;
    if (WIFEXITED(status))
        printf("machine: %s exited with status %d\n", argv[0], WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        printf("machine: %s was killed by signal %d (%s)\n", argv[0], WTERMSIG(status), strsignal(WTERMSIG(status)));
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc < 2)
        printf("machine: no program given (the kernel's command line ends with -- PROGRAM [ARGUMENT...])\n");
    else if (mount_on("proc", "/proc") == 0 && mount_on("tmpfs", "/tmp") == 0) {
        print_kernel();
        long result = machine_trap_unaligned();
        if (linux_failed(result))
            printf("machine: cannot make unaligned accesses fatal (Linux error %ld)\n", -result);
        else
            run(argv + 1);
    }
    fflush(stdout);
    long result = restart();
    printf("machine: restart refused (Linux error %ld)\n", -result);
    return 1;
}
