// Joystick driver for the console's buttons: one joystick, "RIR Joy", whose 18
// buttons are bits of the 32-bit state word that /dev/GPIO reads as.
#include "gpio_buttons.h"
#include "sdl_joystick_driver.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const char joystick_name[] = "RIR Joy";

}  // namespace

struct joystick_hwdata {
    int device_fd;
    Uint32 previous_state;
};

int SDL_SYS_JoystickInit(void)
{
    puts("SDL_SYS_JoystickInit");
    return 1;
}

const char *SDL_SYS_JoystickName(int)
{
    return joystick_name;
}

int SDL_SYS_JoystickOpen(SDL_Joystick *joystick)
{
    int fd = open(gpio_device_path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        puts("GPIO OPEN FAIL");
        return -1;
    }
    // The device stays ours: cpu_speed and the menu must not inherit it. If this fails, go on.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    joystick_hwdata *hwdata = static_cast<joystick_hwdata *>(malloc(sizeof *hwdata));
    if (hwdata == nullptr) {
        SDL_OutOfMemory();
        close(fd);
        return -1;
    }
    hwdata->device_fd = fd;
    hwdata->previous_state = 0;
    joystick->hwdata = hwdata;
    joystick->nbuttons = button_count;
    joystick->naxes = 0;
    joystick->nhats = 0;
    return 0;
}

void SDL_SYS_JoystickUpdate(SDL_Joystick *joystick)
{
    joystick_hwdata *hwdata = joystick->hwdata;
    Uint32 state;
    // A failed or short read is no news: a zero word would release every held button.
    if (read(hwdata->device_fd, &state, state_word_size) != state_word_size)
        return;
    state = state_word_from_device(state);
    Uint32 changed = state ^ hwdata->previous_state;
    hwdata->previous_state = state;
    if ((changed & button_bits) == 0)
        return;
    for (int button = 0; button < button_count; ++button) {
        Uint32 bit = button_word_bit(button);
        if (changed & bit)
            SDL_PrivateJoystickButton(joystick, button, (state & bit) ? SDL_PRESSED : SDL_RELEASED);
    }
}

void SDL_SYS_JoystickClose(SDL_Joystick *joystick)
{
    if (joystick->hwdata == nullptr)
        return;
    close(joystick->hwdata->device_fd);
    free(joystick->hwdata);
    joystick->hwdata = nullptr;
}

void SDL_SYS_JoystickQuit(void)
{
}
