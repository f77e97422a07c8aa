// The wrappers of open that send the device's path to the test's FIFO.
#include "gpio_device.h"

#include "fifo_read.h"
#include "gpio_buttons.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const gpio_device *current;  // the device made last and not yet destroyed
std::string opened_path;
int opened_flags = -1;

using open_function = int(const char *, int, ...);

// Opens path, or the current FIFO for the device's path; the mode passed on as given.
int redirect_open(open_function *real_open, const char *path, int flags, va_list arguments)
{
    mode_t mode = (flags & O_CREAT) ? va_arg(arguments, mode_t) : 0;
    if (strcmp(path, gpio_device_path) != 0)
        return real_open(path, flags, mode);
    opened_path = path;
    opened_flags = flags;
    if (current == nullptr) {
        errno = ENOENT;  // never the host's own device
        return -1;
    }
    return real_open(current->fifo.c_str(), flags, mode);
}

}  // namespace

extern "C" int __real_open(const char *path, int flags, ...);
extern "C" int __real_open64(const char *path, int flags, ...);

extern "C" int __wrap_open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    int fd = redirect_open(__real_open, path, flags, arguments);
    va_end(arguments);
    return fd;
}

// What open becomes where a 32-bit target has 64-bit file offsets.
extern "C" int __wrap_open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    int fd = redirect_open(__real_open64, path, flags, arguments);
    va_end(arguments);
    return fd;
}

gpio_device::~gpio_device()
{
    if (current == this)
        current = nullptr;
    if (fd >= 0)
        close(fd);
}

bool gpio_device_make(gpio_device &device, bool with_fifo, std::string &error)
{
    if (device.folder.path.empty()) {
        error = std::string("cannot create a folder in /tmp: ") + strerror(errno);
        return false;
    }
    device.fifo = device.folder.path + "/GPIO";
    current = &device;
    if (!with_fifo)
        return true;
    if (mkfifo(device.fifo.c_str(), 0600) != 0) {
        error = "cannot create the FIFO " + device.fifo + ": " + strerror(errno);
        return false;
    }
    device.fd = fifo_open_writer_end(device.fifo.c_str());
    if (device.fd < 0) {
        error = "cannot open the FIFO " + device.fifo + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool gpio_device_write_bytes(const gpio_device &device, const void *bytes, size_t count)
{
    return write(device.fd, bytes, count) == static_cast<ssize_t>(count);
}

bool gpio_device_write_word(const gpio_device &device, uint32_t word)
{
    uint32_t delivered = state_word_for_device(word);
    return gpio_device_write_bytes(device, &delivered, state_word_size);
}

const std::string &gpio_device_opened_path()
{
    return opened_path;
}

int gpio_device_open_flags()
{
    return opened_flags;
}
