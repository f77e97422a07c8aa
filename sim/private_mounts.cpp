// A private mount namespace, inside a user namespace of its own without root, and
// the overlay options that fit it: for the PC's console and for tests that change the host.
#include "private_mounts.h"

#include "system_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

bool write_file(const std::string &path, const std::string &text, std::string &error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        error = failure("cannot write \"" + text + "\" to " + path);
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

// Whether some mount sits at /, as /proc/self/mountinfo shows it (fifth field).
bool root_is_mount_point()
{
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        if (fields >> id >> parent >> device >> root >> mount_point && mount_point == "/")
            return true;
    }
    return false;
}

// The first line of a sysctl under /proc/sys, or "" where this kernel has none.
std::string sysctl_value(const char *path)
{
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    return value;
}

// Why the kernel refused a user namespace, and what to do, in one line.
std::string user_namespace_refusal(int cause)
{
    std::string head = "the simulated console needs root, or a user namespace of its own, and the kernel "
                       "refuses one (" + std::string(strerror(cause)) + "): ";
    if (sysctl_value("/proc/sys/kernel/unprivileged_userns_clone") == "0")
        return head + "allow them as root with sysctl kernel.unprivileged_userns_clone=1, or run it as root";
    if (sysctl_value("/proc/sys/user/max_user_namespaces") == "0" || cause == ENOSPC)
        return head + "allow them as root with sysctl user.max_user_namespaces=10000, or run it as root";
    if (cause == EINVAL)
        return head + "a process with threads gets none, as under an emulator (qemu-user): start it inside "
                      "one (unshare --user --map-root-user), or run it as root";
    return head + "inside a chroot the kernel never allows one, so run it as root there; elsewhere allow "
                  "them as root (sysctl kernel.unprivileged_userns_clone=1 on Debian)";
}

}  // namespace

bool in_user_namespace()
{
    std::ifstream in("/proc/self/uid_map");
    std::string inside, outside, count;
    if (!(in >> inside >> outside >> count))
        return false;  // no /proc: nothing says so, and root's marks are the ones to try
    return !(inside == "0" && outside == "0" && count == "4294967295");
}

std::string console_overlay_options(const std::string &lower, const std::string &upper, const std::string &work)
{
    std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    return in_user_namespace() ? options + ",userxattr" : options;
}

bool console_private_mounts(std::string &error)
{
    if (unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM) {
            error = failure("cannot make a mount namespace");
            return false;
        }
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            error = user_namespace_refusal(errno);
            return false;
        }
        if (!write_file("/proc/self/setgroups", "deny", error) ||
            !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", error) ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", error))
            return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return true;
    if (errno == EINVAL && !root_is_mount_point())
        error = "here / is not a mount point (a chroot?), and the simulated console needs one: "
                "bind-mount the chroot's folder onto itself before entering it (mount --bind DIR DIR), "
                "or run it outside the chroot";
    else
        error = failure("cannot make the mounts private");
    return false;
}

