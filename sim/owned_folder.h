// Temp folders whose owner holds a lock in them while it lives, so that a later
// start can remove what a killed owner left behind (SIGKILL gives it no chance to clean up).
#ifndef OWNED_FOLDER_H
#define OWNED_FOLDER_H

#include <string>

// Removes the folders of pattern's family whose owner is gone, then creates one
// from pattern (a mkdtemp pattern such as "/tmp/console.XXXXXX") owned by this
// process. A folder is left alone unless it is a real folder of our user with
// an owner mark that no process holds locked.
bool owned_folder_create(const std::string &pattern, std::string &path, std::string &error);
// Removes a folder that owned_folder_create made in this process and everything
// below it; never follows a link, never crosses into another mounted file system.
// Refuses, with false, any other path: it removes only what it made.
bool owned_folder_remove(const std::string &path);

#endif
