// SDL's dummy video driver, the only one this build has, offers itself only
// when SDL_VIDEODRIVER names it, and the console's menu starts programs without
// it: here an unset SDL_VIDEODRIVER reads as "dummy". The environment itself is
// unchanged, so cpu_speed and the menu receive it as the launcher did.
#include <reent.h>
#include <stdlib.h>
#include <string.h>

static const char video_driver_variable[] = "SDL_VIDEODRIVER";
static char only_video_driver[] = "dummy";

char *getenv(const char *name)
{
    char *value = _getenv_r(_REENT, name);
    if (value == NULL && strcmp(name, video_driver_variable) == 0)
        return only_video_driver;
    return value;
}
