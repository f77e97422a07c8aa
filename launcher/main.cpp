// Waits for button 9 and then button 8, then hands the console back to its menu.
#include "exit_sequence.h"
#include "handoff.h"
#include "start_dispositions.h"

#include <SDL.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char init_failure_format[] = "Unable to init SDL: %s\n";
const char null_device[] = "/dev/null";
const int last_standard_stream = 2;

// A closed standard stream would lend its number to the next open, the device's.
void fill_closed_standard_streams()
{
    for (int fd = 0; fd <= last_standard_stream; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int opened = open(null_device, O_RDWR);  // the lowest free number: fd itself
        if (opened > fd)
            close(opened);
    }
}

// Runs the console's clock helper and waits for it; whatever it does, we go on.
void run_cpu_speed()
{
    fflush(stdout);  // the init line reaches a log while the loop polls, not only at the hand-back
    posix_spawnattr_t attributes;
    bool reset = posix_spawnattr_init(&attributes) == 0;  // without it, cpu_speed still runs
    if (reset) {
        posix_spawnattr_setsigdefault(&attributes, &signals_to_reset);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    pid_t child;
    int spawned = posix_spawn(&child, cpu_speed_path, nullptr, reset ? &attributes : nullptr, cpu_speed_argv, environ);
    if (reset)
        posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// bench/bench.cpp finds this loop by the name main in a profile: rename it there too.
int main(int, char **)
{
    fill_closed_standard_streams();
    record_ignored_at_start();
    signal(SIGPIPE, SIG_IGN);  // a log reader that went away must not cost the hand-back
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        fprintf(stderr, init_failure_format, SDL_GetError());
        exit(1);
    }
    atexit(SDL_Quit);
    // With quit events ignored, SDL's SIGINT and SIGTERM handler queues nothing: it cannot
    // overwrite a press it interrupts, and the loop never ended on a quit event anyway.
    SDL_EventState(SDL_QUIT, SDL_IGNORE);
    // We ignore SIGPIPE, and the PC's SDL ignores SIGALRM (the console's has no sigaction). From
    // here to the exec nothing ignores a signal or stops ignoring one (the loop only polls; SDL's
    // handler only puts itself back), so this set, recorded once, is what both hand-offs reset.
    record_signals_to_reset();
    SDL_JoystickOpen(0);  // no joystick means no buttons, and the loop polls on all the same
    run_cpu_speed();

    SDL_Event event;
    // Never sleeps, as the console's launcher always has: a press is sampled on the next pass.
    while (quit_requested != 1) {
        check_exit_sequence();
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_JOYBUTTONDOWN)
                last_button = event.jbutton.button;
        }
    }

    // A failed chdir needs no test: the menu's full path then fails too.
    if (chdir(menu_directory) != 0) {
    }
    fflush(stdout);  // exec throws away what stdio still holds; with nothing held, no call
    reset_recorded_signals();
    execl(menu_path, menu_name, static_cast<char *>(nullptr));
    SDL_Quit();
    return 0;
}
