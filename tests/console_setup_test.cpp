// The simulated console where it cannot be set up: the error says why and what to do.
// Each case runs in a child process of its own, which changes its mounts or root.
#include "owned_folder.h"
#include "simulated_console.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A folder for the case, removed at the end.
struct scratch {
    std::string path;
    scratch()
    {
        char folder[] = "/tmp/setup.XXXXXX";
        if (mkdtemp(folder) != nullptr)
            path = folder;
    }
    ~scratch()
    {
        owned_folder_remove(path);  // nothing when it was never made
    }
};

// Prepares a console here, then in a child changes its world with surroundings()
// and enters the console there; returns the child's error text. The console's
// folder goes with the console here, outside whatever the child did.
std::string console_error_in(bool (*surroundings)(const simulated_console &, const std::string &),
                             const std::string &folder)
{
    simulated_console console;
    std::string error;
    if (!console_prepare(console, console_options(), error))
        return "cannot prepare the console: " + error;
    int report[2];
    pid_t child = -1;
    if (pipe(report) != 0 || (child = fork()) < 0)
        return std::string("cannot start the child: ") + strerror(errno);
    if (child == 0) {
        close(report[0]);
        std::string child_error = "the surroundings could not be made";
        if (surroundings(console, folder)) {
            child_error = "the console was set up";
            console_enter(console, child_error);
        }
        ssize_t written = write(report[1], child_error.data(), child_error.size());
        (void)written;
        _exit(0);
    }
    close(report[1]);
    char buffer[1024];
    for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, count);
    close(report[0]);
    waitpid(child, nullptr, 0);
    return error;
}

bool private_mounts()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A chroot into a plain folder, as package builders use: / is no mount point there.
bool in_a_chroot(const simulated_console &, const std::string &folder)
{
    return private_mounts() && chroot(folder.c_str()) == 0 && chdir("/") == 0;
}

// The console's folder on overlayfs, as a temp folder is in many containers.
bool console_folder_on_overlayfs(const simulated_console &console, const std::string &folder)
{
    std::string upper = folder + "/upper", work = folder + "/work";
    std::string layers = "lowerdir=" + console.root + ",upperdir=" + upper + ",workdir=" + work;
    return private_mounts() && mount("setup-tmp", folder.c_str(), "tmpfs", 0, nullptr) == 0 &&
           mkdir(upper.c_str(), 0755) == 0 && mkdir(work.c_str(), 0755) == 0 &&
           mount("setup-overlay", console.root.c_str(), "overlay", 0, layers.c_str()) == 0;
}

TEST(console_setup, errors_say_why_and_what_to_do)
{
    struct setup_case {
        const char *name;
        bool (*surroundings)(const simulated_console &, const std::string &);
        std::vector<std::string> says;
    };
    const setup_case cases[] = {
        {"/ is not a mount point", in_a_chroot, {"not a mount point", "chroot", "mount --bind"}},
        {"the console's folder is on overlayfs", console_folder_on_overlayfs,
         {"/tmp/console.", "/usr", "overlayfs", "mount a tmpfs on /tmp"}},
    };
    for (const setup_case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch folder;
        ASSERT_FALSE(folder.path.empty()) << "cannot create a scratch folder";
        std::string error = console_error_in(c.surroundings, folder.path);
        for (const std::string &piece : c.says)
            EXPECT_NE(error.find(piece), std::string::npos) << "missing \"" << piece << "\" in: " << error;
    }
}

}  // namespace
