// What this PC's console stages in its folder for the launcher's mounts:
// pc_console.cpp makes each, console_mounts.cpp mounts it.
#ifndef PC_STAGING_H
#define PC_STAGING_H

const char staged_device_fifo[] = "/gpio";       // the device FIFO, bound at /dev/GPIO
const char staged_devices[] = "/dev";            // a tmpfs of the console's devices, moved onto /dev
const char staged_overlay_work[] = "/usr-work";  // overlayfs' work folder for the console's /usr

#endif
