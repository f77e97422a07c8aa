// The simulated console where it cannot be set up: the error says why and what to do.
// Each case runs in a child process of its own, which changes its mounts or root
// (inside a user namespace of its own when the test runs as a plain user).
#include "child_process.h"
#include "console_backend.h"
#include "owned_folder.h"
#include "pc_console.h"
#include "private_mounts.h"
#include "simulated_console.h"
#include "test_folder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string surroundings_failed = "the surroundings could not be made: ";

using surroundings_maker = bool (*)(const std::string &root, const std::string &, std::string &);

// Lays a console out here, then in a child changes its world with surroundings()
// and enters the console there; returns the child's error text, and whether this
// program runs under an emulator. The console's folder goes with it here, outside
// whatever the child did.
std::string console_error_in(surroundings_maker surroundings, const std::string &folder, bool &emulated)
{
    owned_folder console;
    std::string error;
    if (!console.create(console_folder_pattern(), error) ||
        !console_lay_out(console.path(), console_layout(console_options()), error))
        return "cannot lay out the console: " + error;
    emulated = !console_backend.emulator.empty();
    return in_child_process([&] {
        std::string child_error;
        if (!surroundings(console.path(), folder, child_error))
            return surroundings_failed + child_error;
        child_error = "the console was set up";
        console_enter(console.path(), console_options(), child_error);
        return child_error;
    });
}

bool fail(std::string &error, const std::string &what)
{
    error = what + ": " + strerror(errno);
    return false;
}

// A chroot into a plain folder, as package builders use: / is no mount point there.
bool in_a_chroot(const std::string &, const std::string &folder, std::string &error)
{
    if (!console_private_mounts(error))
        return false;
    return chroot(folder.c_str()) == 0 && chdir("/") == 0 ? true : fail(error, "cannot chroot");
}

// A user without privileges in a chroot whose / is a mount point: no mount namespace
// of its own, and the kernel allows no user namespace in a chroot.
bool a_plain_user_in_a_chroot(const std::string &, const std::string &folder, std::string &error)
{
    if (!console_private_mounts(error))
        return false;
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return fail(error, "cannot bind " + folder + " onto itself");
    if (chroot(folder.c_str()) != 0 || chdir("/") != 0)
        return fail(error, "cannot chroot");
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0 ? true : fail(error, "cannot drop the capabilities");
}

// The console's folder on overlayfs, as a temp folder is in many containers.
bool console_folder_on_overlayfs(const std::string &root, const std::string &folder, std::string &error)
{
    std::string upper = folder + "/upper", work = folder + "/work";
    if (!console_private_mounts(error))
        return false;
    std::string layers = console_overlay_options(root, upper, work);
    if (mount("setup-tmp", folder.c_str(), "tmpfs", 0, nullptr) != 0 || mkdir(upper.c_str(), 0755) != 0 ||
        mkdir(work.c_str(), 0755) != 0)
        return fail(error, "cannot lay out a tmpfs at " + folder);
    if (mount("setup-overlay", root.c_str(), "overlay", 0, layers.c_str()) != 0)
        return fail(error, "cannot mount an overlay on " + root);
    return true;
}

TEST(console_setup, errors_say_why_and_what_to_do)
{
    struct setup_case {
        const char *name;
        surroundings_maker surroundings;
        std::vector<std::string> says;
        // and natively: an emulated process has threads, and the kernel refuses it a user
        // namespace for those before it looks at the chroot
        std::vector<std::string> says_natively;
    };
    const setup_case cases[] = {
        {"/ is not a mount point", in_a_chroot, {"not a mount point", "chroot", "mount --bind"}, {}},
        {"a plain user in a chroot", a_plain_user_in_a_chroot,
         {"needs root, or a user namespace of its own", "run it as root"},
         {"refuses one (Operation not permitted)", "chroot"}},
        {"the console's folder is on overlayfs", console_folder_on_overlayfs,
         {"/tmp/console.", "/usr", "overlayfs", "mount a tmpfs on /tmp"}, {}},
    };
    for (const setup_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_folder folder("setup");
        ASSERT_FALSE(folder.path.empty()) << "cannot create a scratch folder";
        bool emulated = false;
        std::string error = console_error_in(c.surroundings, folder.path, emulated);
        ASSERT_EQ(error.find(surroundings_failed), std::string::npos) << error;
        std::vector<std::string> says = c.says;
        if (!emulated)
            says.insert(says.end(), c.says_natively.begin(), c.says_natively.end());
        for (const std::string &piece : says)
            EXPECT_NE(error.find(piece), std::string::npos) << "missing \"" << piece << "\" in: " << error;
    }
}

}  // namespace
