// A temp folder that a test makes for its own files, removed with everything
// below it when the test is done: never following a link, never crossing into
// another mounted file system. The simulated console's folders are the console's.
#ifndef TEST_FOLDER_H
#define TEST_FOLDER_H

#include "tree_removal.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

// Writes text as the whole file at path, with mode; false when any of it fails.
inline bool write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool written = fputs(text.c_str(), file) >= 0;
    return fclose(file) == 0 && written && chmod(path.c_str(), mode) == 0;
}

struct test_folder {
    std::string path;  // empty when it could not be made

    // name: the folder's prefix in /tmp, e.g. "host" for /tmp/host.XXXXXX
    explicit test_folder(const std::string &name)
    {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        std::vector<char> made(pattern.begin(), pattern.end());
        made.push_back('\0');
        if (mkdtemp(made.data()) != nullptr)
            path = made.data();
    }
    ~test_folder()
    {
        if (!path.empty())
            remove_tree(path);
    }
    test_folder(const test_folder &) = delete;
    test_folder &operator=(const test_folder &) = delete;
};

#endif
