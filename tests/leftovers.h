// What a tool or a test leaves behind when it does not clean up: the folders a
// process owns, by the owner mark each holds (owned_folder.h), this process's open
// descriptors, and the mounts it sees.
#ifndef LEFTOVERS_H
#define LEFTOVERS_H

#include "owned_folder.h"

#include <dirent.h>
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

// The folders made from pattern (an owned_folder's, e.g. console_folder_pattern()) whose owner mark names pid.
inline std::vector<std::string> folders_owned_by(pid_t pid, const std::string &pattern)
{
    std::vector<std::string> owned;
    std::string family = pattern.substr(0, pattern.size() - (sizeof owned_folder_pattern_suffix - 1)) + "*";
    glob_t found = {};
    if (glob(family.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            FILE *mark = fopen((std::string(found.gl_pathv[i]) + "/" + owned_folder_mark).c_str(), "r");
            long owner = -1;
            if (mark != nullptr && fscanf(mark, "%ld", &owner) == 1 && owner == pid)
                owned.push_back(found.gl_pathv[i]);
            if (mark != nullptr)
                fclose(mark);
        }
    }
    globfree(&found);
    return owned;
}

inline std::set<int> open_descriptors()
{
    std::set<int> descriptors;
    DIR *dir = opendir("/proc/self/fd");
    for (dirent *entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(dir))
            descriptors.insert(atoi(entry->d_name));
    }
    if (dir != nullptr)
        closedir(dir);
    return descriptors;
}

// The mounts this process sees, a line of /proc/self/mountinfo each.
inline std::vector<std::string> mount_table()
{
    std::vector<std::string> mounts;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
        mounts.push_back(line);
    return mounts;
}

#endif
