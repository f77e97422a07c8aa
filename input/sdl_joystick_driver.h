// What a joystick driver needs from SDL 1.2's joystick layer and what the layer
// needs from the driver. The development package does not ship these declarations.
#ifndef SDL_JOYSTICK_DRIVER_H
#define SDL_JOYSTICK_DRIVER_H

#include <SDL.h>

struct joystick_hwdata;

// The layer's joystick record. Field order and types must stay those of the
// SDL 1.2.15 build we link against: the library allocates this record itself.
struct _SDL_Joystick {
    Uint8 index;
    const char *name;
    int naxes;
    Sint16 *axes;
    int nhats;
    Uint8 *hats;
    int nballs;
    void *balls;
    int nbuttons;
    Uint8 *buttons;
    joystick_hwdata *hwdata;
    int ref_count;
};

extern "C" {
// Called back into the layer: stores the state and queues the button event.
int SDL_PrivateJoystickButton(SDL_Joystick *joystick, Uint8 button, Uint8 state);

// The six driver operations the layer calls.
// Scans for joysticks; returns how many there are, or -1 on an error.
int SDL_SYS_JoystickInit(void);
// The name of joystick index (0 to the count less one), or NULL.
const char *SDL_SYS_JoystickName(int index);
// Opens joystick->index for use, filling its counts and hwdata; returns 0, or -1 on an error.
int SDL_SYS_JoystickOpen(SDL_Joystick *joystick);
// Reads the device at each poll and reports changes through SDL_PrivateJoystick*, never directly.
void SDL_SYS_JoystickUpdate(SDL_Joystick *joystick);
// Closes a joystick after use, releasing what Open took.
void SDL_SYS_JoystickClose(SDL_Joystick *joystick);
// Releases whatever else the driver holds, at the joystick layer's end.
void SDL_SYS_JoystickQuit(void);
}

#endif
