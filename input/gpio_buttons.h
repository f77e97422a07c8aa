// The GP2X's GPIO device and where its 32-bit state word holds each button:
// one home for the driver and the tools that stand in for the device.
#ifndef GPIO_BUTTONS_H
#define GPIO_BUTTONS_H

inline const char gpio_device_path[] = "/dev/GPIO";
const int button_count = 18;
// The state word bit of each button; buttons 14 and 15 sit on crossed bits.
inline const unsigned char button_bit[button_count] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14, 16, 17,
};

#endif
