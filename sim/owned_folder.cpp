#include "owned_folder.h"

#include "system_failure.h"
#include "tree_removal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// The owner's mark (owned_folder_mark) stays locked while it lives: the kernel
// drops the lock when the owner ends, however it ends, and an emulator (qemu-user)
// passes the lock through where it fakes what /proc says of the process.
const char unlocked_mark[] = ".owner-new";

// True only for a real folder of our user whose mark nobody holds; a folder
// without a mark may be one being made.
bool abandoned(int parent_fd, const char *name)
{
    struct stat info;
    if (fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
        return false;
    int folder_fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0)
        return false;
    int mark = openat(folder_fd, owned_folder_mark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(folder_fd);
    if (mark < 0)
        return false;
    bool gone = flock(mark, LOCK_EX | LOCK_NB) == 0;
    close(mark);
    return gone;
}

void remove_abandoned(const std::string &parent, const std::string &prefix)
{
    DIR *dir = opendir(parent.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> gone;
    for (dirent *entry; (entry = readdir(dir)) != nullptr;) {
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 && abandoned(dirfd(dir), entry->d_name))
            gone.push_back(parent + "/" + entry->d_name);
    }
    closedir(dir);
    for (const std::string &path : gone)
        remove_tree(path);
}

// Locks the mark before it takes its name, so that no one sees it unlocked.
bool hold_mark(const std::string &folder, unique_fd &mark)
{
    std::string unlocked = folder + "/" + unlocked_mark;
    int fd = open(unlocked.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string pid = std::to_string(getpid()) + "\n";  // whose folder it is: tests/leftovers.h reads it
    if (flock(fd, LOCK_EX) != 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()) ||
        rename(unlocked.c_str(), (folder + "/" + owned_folder_mark).c_str()) != 0) {
        close(fd);
        return false;
    }
    mark.reset(fd);
    return true;
}

}  // namespace

bool owned_folder_create(const std::string &pattern, std::string &path, unique_fd &mark, std::string &error)
{
    size_t slash = pattern.rfind('/');
    size_t suffix_at = pattern.size() - (sizeof owned_folder_pattern_suffix - 1);
    if (slash == std::string::npos || pattern.size() <= slash + sizeof owned_folder_pattern_suffix ||
        pattern.compare(suffix_at, std::string::npos, owned_folder_pattern_suffix) != 0) {
        error = "not a folder pattern with a prefix and " + std::string(owned_folder_pattern_suffix) + ": " + pattern;
        return false;
    }
    remove_abandoned(pattern.substr(0, slash), pattern.substr(slash + 1, suffix_at - slash - 1));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        error = failure("cannot create a folder " + pattern);
        return false;
    }
    if (!hold_mark(name.data(), mark)) {
        error = failure("cannot mark " + std::string(name.data()) + " as this process's");
        remove_tree(name.data());
        return false;
    }
    path = name.data();
    return true;
}

bool owned_folder_remove(const std::string &path, unique_fd &mark)
{
    struct stat held, found;
    if (mark.get() < 0 || fstat(mark.get(), &held) != 0 ||
        fstatat(AT_FDCWD, (path + "/" + owned_folder_mark).c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != found.st_dev || held.st_ino != found.st_ino)
        return false;
    remove_tree(path);
    mark.reset();
    return true;
}
