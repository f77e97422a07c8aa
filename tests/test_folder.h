// A temp folder that a test makes for its own files, removed with everything
// below it when the test is done: never following a link, never crossing into
// another mounted file system. The simulated console's folders are the console's.
#ifndef TEST_FOLDER_H
#define TEST_FOLDER_H

#include "tree_removal.h"

#include <stdlib.h>

#include <string>
#include <vector>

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
