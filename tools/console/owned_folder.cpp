#include "owned_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The file in each folder that names its owner.
const char owner_mark[] = ".owner";
const char pattern_suffix[] = "XXXXXX";
const int removal_descriptors = 16;
// The field of /proc/PID/stat that holds the start time.
const int start_time_field = 22;

// A process told apart from a later one with the same pid by its start time;
// the PID namespace says in which namespace the pid means something.
struct owner {
    long long pid = 0;
    unsigned long long start_ticks = 0;
    unsigned long long pid_namespace = 0;
};

// The start time of a process, 0 when it is gone.
unsigned long long start_ticks_of(long long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return 0;
    size_t name_end = text.rfind(')');  // the name in parentheses may hold spaces
    if (name_end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(name_end + 1));
    std::string skipped;
    for (int field = 3; field < start_time_field; ++field)
        fields >> skipped;
    unsigned long long ticks = 0;
    fields >> ticks;
    return ticks;
}

unsigned long long own_pid_namespace()
{
    struct stat info;
    return stat("/proc/self/ns/pid", &info) == 0 ? info.st_ino : 0;
}

owner this_process()
{
    return {getpid(), start_ticks_of(getpid()), own_pid_namespace()};
}

bool read_mark(int folder_fd, owner &who)
{
    int fd = openat(folder_fd, owner_mark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    ssize_t count = read(fd, text, sizeof text - 1);
    close(fd);
    if (count <= 0)
        return false;
    text[count] = '\0';
    return sscanf(text, "%lld %llu %llu", &who.pid, &who.start_ticks, &who.pid_namespace) == 3 && who.pid > 0;
}

// True only for a real folder of our user, marked by an owner of our PID
// namespace that is gone; a folder without a mark may be one being made.
bool abandoned(int parent_fd, const char *name, const owner &us)
{
    struct stat info;
    if (fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
        return false;
    int folder_fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0)
        return false;
    owner who;
    bool marked = read_mark(folder_fd, who);
    close(folder_fd);
    return marked && who.pid_namespace == us.pid_namespace && start_ticks_of(who.pid) != who.start_ticks;
}

void remove_abandoned(const std::string &parent, const std::string &prefix)
{
    owner us = this_process();
    if (us.pid_namespace == 0 || us.start_ticks == 0)
        return;  // without /proc no owner can be told gone
    DIR *dir = opendir(parent.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> gone;
    for (dirent *entry; (entry = readdir(dir)) != nullptr;) {
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 && abandoned(dirfd(dir), entry->d_name, us))
            gone.push_back(parent + "/" + entry->d_name);
    }
    closedir(dir);
    for (const std::string &path : gone)
        owned_folder_remove(path);
}

bool write_mark(const std::string &folder)
{
    owner us = this_process();
    std::string text = std::to_string(us.pid) + " " + std::to_string(us.start_ticks) + " " +
                       std::to_string(us.pid_namespace) + "\n";
    std::string path = folder + "/" + owner_mark;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;  // go on: remove what can be removed
}

}  // namespace

bool owned_folder_create(const std::string &pattern, std::string &path, std::string &error)
{
    size_t slash = pattern.rfind('/');
    size_t suffix_at = pattern.size() - (sizeof pattern_suffix - 1);
    if (slash == std::string::npos || pattern.size() <= slash + sizeof pattern_suffix ||
        pattern.compare(suffix_at, std::string::npos, pattern_suffix) != 0) {
        error = "not a folder pattern with a prefix and " + std::string(pattern_suffix) + ": " + pattern;
        return false;
    }
    remove_abandoned(pattern.substr(0, slash), pattern.substr(slash + 1, suffix_at - slash - 1));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        error = "cannot create a folder " + pattern + ": " + strerror(errno);
        return false;
    }
    if (!write_mark(name.data())) {
        error = "cannot mark " + std::string(name.data()) + " as this process's: " + strerror(errno);
        owned_folder_remove(name.data());
        return false;
    }
    path = name.data();
    return true;
}

void owned_folder_remove(const std::string &path)
{
    if (!path.empty())
        nftw(path.c_str(), remove_entry, removal_descriptors, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}
