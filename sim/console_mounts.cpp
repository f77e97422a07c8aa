// The PC console's mounts: inside a private mount namespace (private_mounts.h), the
// console's /dev and /usr, staged in its folder (pc_staging.h).
#include "pc_console.h"

#include "handoff.h"
#include "pc_staging.h"
#include "private_mounts.h"
#include "system_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Device nodes the launcher and its libraries may open, bound from the host.
const char *const host_nodes[] = {"null", "zero", "random", "urandom"};
// What statfs gives as f_type for a folder on overlayfs; mount_usr looks at it only after a
// refused mount, to choose the message.
const long overlayfs_magic = 0x794c7630;

// The target must already exist and be of the source's kind, a file for a node or FIFO, which is
// why callers create an empty file first.
bool bind(const std::string &from, const std::string &to, std::string &error)
{
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0)
        return true;
    error = failure("cannot bind " + from + " at " + to);
    return false;
}

// A fresh tmpfs with the host's harmless nodes and the FIFO, moved onto /dev.
bool mount_devices(const std::string &root, const console_options &options, std::string &error)
{
    std::string staging = root + staged_devices;
    if (mount("console-dev", staging.c_str(), "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0) {
        error = failure("cannot mount a tmpfs at " + staging);
        return false;
    }
    // Bound rather than made with mknod, which the kernel refuses for real devices inside a user
    // namespace.
    for (const char *node : host_nodes) {
        std::string target = staging + "/" + node;
        if (!create_file(target, error) || !bind(std::string("/dev/") + node, target, error))
            return false;
    }
    // Without the device option /dev/GPIO does not exist at all, so opening it fails as for a
    // missing file.
    if (options.device) {
        std::string target = staging + "/GPIO";
        if (!create_file(target, error) || !bind(root + staged_device_fifo, target, error))
            return false;
    }
    // Comes last because the loop above binds from the host's /dev, which this move covers. The
    // bound nodes travel with the tmpfs. The kernel refuses to move a mount whose parent is
    // shared, so the private namespace must already be in place.
    if (mount(staging.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0) {
        error = failure("cannot move the console's devices onto /dev");
        return false;
    }
    return true;
}

// The upper layer's /usr/gp2x hides the host's: an opaque folder when the
// console has one, a whiteout when it has none.
bool hide_host_menu_directory(const std::string &root, const console_options &options, std::string &error)
{
    std::string path = root + menu_directory;
    if (!options.menu_directory) {
        // Overlayfs takes a character device numbered 0/0 in the upper layer as a deletion of the
        // lower layer's entry of that name.
        if (mknod(path.c_str(), S_IFCHR | 0000, makedev(0, 0)) == 0)
            return true;
        error = failure("cannot make the whiteout " + path + " that hides the host's /usr/gp2x");
        return false;
    }
    // Setting a trusted attribute needs CAP_SYS_ADMIN in the initial user namespace, so inside
    // another one the user attribute is the one that can be set.
    const char *opaque = in_user_namespace() ? "user.overlay.opaque" : "trusted.overlay.opaque";
    if (setxattr(path.c_str(), opaque, "y", 1, 0) == 0)
        return true;
    error = failure("cannot mark " + path + " opaque (" + opaque + "), which hides the host's /usr/gp2x");
    return false;
}

bool mount_usr(const std::string &root, const console_options &options, std::string &error)
{
    // Must precede the mount: overlayfs leaves changes made directly to a mounted upper layer
    // undefined.
    if (!hide_host_menu_directory(root, options, error))
        return false;
    std::string upper = root + "/usr";
    std::string layers = console_overlay_options("/usr", upper, root + staged_overlay_work);
    if (mount("console-usr", "/usr", "overlay", 0, layers.c_str()) == 0)
        return true;
    // Saved at once, since the calls below may overwrite errno before the message is built.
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

bool console_enter(const std::string &root, const console_options &options, std::string &error)
{
    // The namespace comes first, or the mounts would land on the host. Each step runs only if the
    // one before succeeded; what a failed step leaves mounted goes with the namespace.
    return console_private_mounts(error) && mount_devices(root, options, error) && mount_usr(root, options, error);
}
