// Waits for button 9 and then button 8, then hands the console back to its menu.
#include "exit_sequence.h"
#include "handoff.h"

#include <SDL.h>

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char init_failure_format[] = "Unable to init SDL: %s\n";

// Runs the console's clock helper and waits for it; whatever it does, we go on.
void run_cpu_speed()
{
    fflush(stdout);  // the child must not inherit unwritten lines
    pid_t child;
    if (posix_spawn(&child, cpu_speed_path, nullptr, nullptr, cpu_speed_argv, environ) != 0)
        return;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// tools/bench/bench.cpp finds this loop by the name main in a profile: rename it there too.
int main(int, char **)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        fprintf(stderr, init_failure_format, SDL_GetError());
        exit(1);
    }
    atexit(SDL_Quit);
    SDL_JoystickOpen(0);
    run_cpu_speed();

    SDL_Event event;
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
    fflush(stdout);  // exec throws away what stdio still holds
    execl(menu_path, menu_name, static_cast<char *>(nullptr));
    SDL_Quit();
    return 0;
}
