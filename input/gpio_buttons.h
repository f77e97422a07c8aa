// The GP2X's GPIO device and where its 32-bit state word holds each button:
// one home for the driver and the tools that stand in for the device.
#ifndef GPIO_BUTTONS_H
#define GPIO_BUTTONS_H

inline const char gpio_device_path[] = "/dev/GPIO";
const int button_count = 18;
// The state word bit of each button; buttons 14 and 15 sit on crossed bits.
inline constexpr unsigned char button_bit[button_count] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14, 16, 17,
};

// A button's bit alone, as a state word.
constexpr unsigned button_word_bit(int button)
{
    return 1u << button_bit[button];
}

// The bits of the state word that carry a button: a change of any other bit is no news.
constexpr unsigned watched_bits()
{
    unsigned bits = 0;
    for (int button = 0; button < button_count; ++button)
        bits |= button_word_bit(button);
    return bits;
}
inline constexpr unsigned button_bits = watched_bits();

#endif
