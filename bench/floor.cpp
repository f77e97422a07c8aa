// The least a program doing the launcher's job must do, to measure the launcher
// against: open the device, run ./cpu_speed, poll the device with one
// non-blocking 4-byte read per pass, and on the exit sequence's second button hand over to the menu.
// No SDL, no event queue, no exit sequence.
#include "exit_sequence.h"
#include "gpio_buttons.h"
#include "handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const uint32_t second_exit_word = button_word_bit(exit_second_button);

}  // namespace

// Out of line so that a profile counts one call per pass of the loop.
__attribute__((noinline)) bool floor_read_word(int fd, uint32_t *word)
{
    return read(fd, word, state_word_size) == state_word_size;
}

int main()
{
    int fd = open(gpio_device_path, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return 1;
    pid_t child;
    if (posix_spawn(&child, cpu_speed_path, nullptr, nullptr, cpu_speed_argv, environ) == 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    uint32_t word = 0;
    while (!floor_read_word(fd, &word) || (state_word_from_device(word) & second_exit_word) == 0) {
    }
    if (chdir(menu_directory) != 0) {
    }
    execl(menu_path, menu_name, static_cast<char *>(nullptr));
    return 1;
}
