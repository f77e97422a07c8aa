// Mounts and namespaces: the private mount namespace (inside a user namespace of
// its own without root) and the console's /dev and /usr inside it.
#include "console_internal.h"

#include "handoff.h"
#include "pc_staging.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Device nodes the launcher and its libraries may open, bound from the host.
const char *const host_nodes[] = {"null", "zero", "random", "urandom"};
const long overlayfs_magic = 0x794c7630;

bool bind(const std::string &from, const std::string &to, std::string &error)
{
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0)
        return true;
    error = failure("cannot bind " + from + " at " + to);
    return false;
}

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

// True when the calling process is in a user namespace below the machine's own.
bool in_user_namespace()
{
    std::ifstream in("/proc/self/uid_map");
    std::string inside, outside, count;
    if (!(in >> inside >> outside >> count))
        return false;  // no /proc: nothing says so, and root's marks are the ones to try
    return !(inside == "0" && outside == "0" && count == "4294967295");
}

}  // namespace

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

namespace {

// A fresh tmpfs with the host's harmless nodes and the FIFO, moved onto /dev.
bool mount_devices(const simulated_console &console, std::string &error)
{
    std::string staging = console.root() + staged_devices;
    if (mount("console-dev", staging.c_str(), "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0) {
        error = failure("cannot mount a tmpfs at " + staging);
        return false;
    }
    for (const char *node : host_nodes) {
        std::string target = staging + "/" + node;
        if (!create_file(target, error) || !bind(std::string("/dev/") + node, target, error))
            return false;
    }
    if (console.options.device) {
        std::string target = staging + "/GPIO";
        if (!create_file(target, error) || !bind(console.root() + staged_device_fifo, target, error))
            return false;
    }
    if (mount(staging.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0) {
        error = failure("cannot move the console's devices onto /dev");
        return false;
    }
    return true;
}

// The upper layer's /usr/gp2x hides the host's: an opaque folder when the
// console has one, a whiteout when it has none.
bool hide_host_menu_directory(const simulated_console &console, std::string &error)
{
    std::string path = console.root() + menu_directory;
    if (!console.options.menu_directory) {
        if (mknod(path.c_str(), S_IFCHR | 0000, makedev(0, 0)) == 0)
            return true;
        error = failure("cannot make the whiteout " + path + " that hides the host's /usr/gp2x");
        return false;
    }
    const char *opaque = in_user_namespace() ? "user.overlay.opaque" : "trusted.overlay.opaque";
    if (setxattr(path.c_str(), opaque, "y", 1, 0) == 0)
        return true;
    error = failure("cannot mark " + path + " opaque (" + opaque + "), which hides the host's /usr/gp2x");
    return false;
}

bool mount_usr(const simulated_console &console, std::string &error)
{
    if (!hide_host_menu_directory(console, error))
        return false;
    std::string upper = console.root() + "/usr";
    std::string layers = console_overlay_options("/usr", upper, console.root() + staged_overlay_work);
    if (mount("console-usr", "/usr", "overlay", 0, layers.c_str()) == 0)
        return true;
    int cause = errno;
    struct statfs folder;
    if (cause == ENODEV)
        error = "the simulated console needs overlayfs: load it with 'modprobe overlay'";
    else if (cause == EPERM && in_user_namespace())
        error = "this kernel refuses overlayfs inside a user namespace (it needs Linux 5.11 or later): "
                "run the simulated console as root";
    else if (statfs(upper.c_str(), &folder) == 0 && folder.f_type == overlayfs_magic)
        error = "the kernel refuses an overlay on /usr whose upper layer " + upper + " is itself on "
                "overlayfs (" + strerror(cause) + "), as in a container: mount a tmpfs on /tmp";
    else
        error = "the kernel refuses an overlay on /usr with the upper layer " + upper + ": " + strerror(cause);
    return false;
}

}  // namespace

bool console_enter(const simulated_console &console, std::string &error)
{
    return console_private_mounts(error) && mount_devices(console, error) && mount_usr(console, error);
}
