// Removing a folder with everything below it, for the console's owned folders and
// the tests' own temp folders alike.
#ifndef TREE_REMOVAL_H
#define TREE_REMOVAL_H

#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

// How many descriptors the walk may hold open at once.
const int tree_removal_descriptors = 16;

inline int tree_removal_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;  // go on: remove what can be removed
}

// Depth first: never follows a link, never crosses into another mounted file system.
inline void remove_tree(const std::string &path)
{
    nftw(path.c_str(), tree_removal_entry, tree_removal_descriptors, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

#endif
