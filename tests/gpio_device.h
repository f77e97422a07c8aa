// /dev/GPIO for a unit test, with no namespace, mount or root: a test that links
// gpio_device (and --wrap=open, --wrap=open64) has every open of the device's path
// go to a FIFO in a test folder of its own, which it writes state words into.
#ifndef GPIO_DEVICE_H
#define GPIO_DEVICE_H

#include "test_folder.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

// The stand-in device. While one is made, opens of /dev/GPIO go to its FIFO (or
// fail with ENOENT when it has none); its destructor ends that and removes the folder.
struct gpio_device {
    test_folder folder{"gpio"};
    std::string fifo;  // the FIFO the device's opens go to
    int fd = -1;       // our end of it, held open: words written stay until read

    gpio_device() = default;
    ~gpio_device();
    gpio_device(const gpio_device &) = delete;
    gpio_device &operator=(const gpio_device &) = delete;
};

// Makes the FIFO, or with with_fifo false a device that is missing, and sends the
// opens of /dev/GPIO to it; false with the reason when it cannot.
bool gpio_device_make(gpio_device &device, bool with_fifo, std::string &error);
// Writes bytes as the device delivers them; false when they were not all written.
bool gpio_device_write_bytes(const gpio_device &device, const void *bytes, size_t count);
// Writes one state word as the device delivers it.
bool gpio_device_write_word(const gpio_device &device, uint32_t word);
// The path the driver last opened the device by, and its flags (-1 before an open).
const std::string &gpio_device_opened_path();
int gpio_device_open_flags();

#endif
