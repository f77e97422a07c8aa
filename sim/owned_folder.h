// Temp folders whose owner holds a lock in them while it lives, so that a later
// start can remove what a killed owner left behind (SIGKILL gives it no chance to clean up).
#ifndef OWNED_FOLDER_H
#define OWNED_FOLDER_H

#include "unique_fd.h"

#include <string>
#include <utility>

// The file in each folder that its owner holds locked while it lives, holding its pid.
inline constexpr char owned_folder_mark[] = ".owner";
// The end of a folder pattern, which mkdtemp replaces.
inline constexpr char owned_folder_pattern_suffix[] = "XXXXXX";

// Removes the folders of pattern's family whose owner is gone, then creates one
// from pattern (a mkdtemp pattern such as "/tmp/console.XXXXXX") owned by this
// process: its path, and its owner mark in mark, held locked. A folder is left
// alone unless it is a real folder of our user with an owner mark that no process holds locked.
bool owned_folder_create(const std::string &pattern, std::string &path, unique_fd &mark, std::string &error);
// Removes a folder that owned_folder_create made, given the mark it gave, and everything
// below it, then closes the mark; never follows a link, never crosses into another
// mounted file system. Refuses, with false, a path whose owner mark is not the one
// given: it removes only what it made, once.
bool owned_folder_remove(const std::string &path, unique_fd &mark);

// One folder of owned_folder_create's, removed with owned_folder_remove when its
// owner ends or takes another; a moved-from one holds none.
struct owned_folder {
    owned_folder() = default;
    owned_folder(owned_folder &&other) noexcept
        : held(std::exchange(other.held, std::string())), mark(std::move(other.mark))
    {
    }
    owned_folder &operator=(owned_folder &&other) noexcept
    {
        if (this != &other) {
            remove();
            held = std::exchange(other.held, std::string());
            mark = std::move(other.mark);
        }
        return *this;
    }
    owned_folder(const owned_folder &) = delete;
    owned_folder &operator=(const owned_folder &) = delete;
    ~owned_folder() { remove(); }

    // Makes a folder from pattern, as owned_folder_create does, after removing the one held.
    bool create(const std::string &pattern, std::string &error)
    {
        remove();
        return owned_folder_create(pattern, held, mark, error);
    }
    void remove()
    {
        if (!held.empty())
            owned_folder_remove(held, mark);
        held.clear();  // removed once; a later remove finds nothing
    }
    const std::string &path() const { return held; }  // "" when it holds none

private:
    std::string held;
    unique_fd mark;  // the owner mark, locked while it is held
};

#endif
