// The console machine's /init: mounts /proc and a /tmp, makes unaligned accesses
// fatal, runs the program named on the kernel's command line in an empty folder
// of its own, prints how it ended, and restarts the machine, which ends qemu (-no-reboot). Its lines start
// with "machine:"; machine/run.sh reads them.
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>  // the status layout, which Linux and newlib share
#include <unistd.h>

#include "machine_call.h"

extern char **environ;

static const char run_folder[] = "/tmp/run";
static const char version_file[] = "/proc/version";

// LINUX_REBOOT_MAGIC1, MAGIC2 and CMD_RESTART: with -no-reboot, qemu ends. Its number
// is the instruction's immediate: this inlines, with -O2, as the runtime's calls do.
static long restart(void)
{
    return linux_call4(linux_reboot, (long)0xfee1dead, 672274793, 0x01234567, 0);
}

// Makes the folder (the initramfs may have it) and mounts a file system of the kind
// there: 0, or -errno, having said which step failed.
static long mount_on(const char *kind, const char *folder)
{
    long result = sys_mkdir(folder, 0755);
    if (linux_failed(result) && result != -machine_eexist) {
        printf("machine: cannot make %s (Linux error %ld)\n", folder, -result);
        return result;
    }
    result = sys_mount(kind, folder);
    if (linux_failed(result)) {
        printf("machine: cannot mount %s on %s (Linux error %ld)\n", kind, folder, -result);
        return result;
    }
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

// Runs the program in its folder and says how it ended, or what kept it from running.
static void run(char **argv)
{
    long result = sys_mkdir(run_folder, 0700);
    if (!linux_failed(result))
        result = linux_call1(linux_chdir, (long)run_folder);
    if (linux_failed(result)) {
        printf("machine: cannot make and enter %s (Linux error %ld)\n", run_folder, -result);
        return;
    }
    pid_t pid;
    int error = posix_spawn(&pid, argv[0], NULL, NULL, argv, environ);  // POSIX's convention: the error number
    if (error != 0) {
        printf("machine: cannot start %s (error %d, %s)\n", argv[0], error, strerror(error));
        return;
    }
    int status;  // Linux's, untranslated: a signal goes by Linux's number, as a shell on the console names it
    if (linux_call4(linux_wait4, pid, (long)&status, 0, 0) != pid) {
        printf("machine: lost %s\n", argv[0]);
        return;
    }
    if (WIFEXITED(status)) {
        printf("machine: %s exited with status %d\n", argv[0], WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        int named = newlib_signal(WTERMSIG(status));
        printf("machine: %s was killed by signal %d (%s)\n", argv[0], WTERMSIG(status),
            named != 0 ? strsignal(named) : "no newlib name");
    }
}

// Lays out the machine as every program finds it, then runs the program.
static void start(char **argv)
{
    if (linux_failed(mount_on("proc", "/proc")))
        return;
    if (linux_failed(mount_on("tmpfs", "/tmp")))
        return;
    print_kernel();
    long result = machine_trap_unaligned();
    if (linux_failed(result)) {
        printf("machine: cannot make unaligned accesses fatal (Linux error %ld)\n", -result);
        return;
    }
    run(argv);
}

// Every way ends in the restart, which ends qemu: /init must not exit.
int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc < 2)
        printf("machine: no program given (the kernel's command line ends with -- PROGRAM [ARGUMENT...])\n");
    else
        start(argv + 1);
    fflush(stdout);
    long result = restart();
    printf("machine: restart refused (Linux error %ld)\n", -result);
    return 1;
}
