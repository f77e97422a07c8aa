// The console's programs the launcher hands over to, by their fixed names.
#ifndef HANDOFF_H
#define HANDOFF_H

// The clock helper, run from the working directory before the loop.
inline const char cpu_speed_path[] = "./cpu_speed";
inline char *const cpu_speed_argv[] = {
    const_cast<char *>("./cpu_speed"), const_cast<char *>("1"),
    const_cast<char *>("0"), const_cast<char *>("40"), nullptr,
};
// The system menu that replaces the launcher after the exit sequence.
inline const char menu_directory[] = "/usr/gp2x";
inline const char menu_path[] = "/usr/gp2x/gp2xmenu";
inline const char menu_name[] = "gp2xmenu";

#endif
