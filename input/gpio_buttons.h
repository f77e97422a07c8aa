// The GP2X's GPIO device and where its 32-bit state word holds each button:
// one home for the driver and the tools that stand in for the device.
#ifndef GPIO_BUTTONS_H
#define GPIO_BUTTONS_H

#include <stdint.h>
#include <string.h>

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

// The state word as the device delivers it: 4 bytes, little-endian as the console is.
// A reader reads them into a uint32_t and takes state_word_from_device of it; a writer
// writes the uint32_t that state_word_for_device gives. On a little-endian processor
// both are nothing at all, so the driver's read costs what it did without them.
const int state_word_size = 4;
static_assert(sizeof(uint32_t) == state_word_size, "a state word fills a uint32_t");

inline uint32_t state_word_from_device(uint32_t delivered)
{
    unsigned char bytes[state_word_size];
    memcpy(bytes, &delivered, sizeof bytes);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline uint32_t state_word_for_device(uint32_t word)
{
    unsigned char bytes[state_word_size];
    for (int i = 0; i < state_word_size; ++i)
        bytes[i] = static_cast<unsigned char>(word >> (8 * i));
    uint32_t delivered;
    memcpy(&delivered, bytes, sizeof delivered);
    return delivered;
}

// Each button's label on the console's case; buttons 14 and 15 (X and Y) sit on crossed bits.
inline constexpr const char *button_label[button_count] = {
    "Up",    "Up-Left", "Left", "Down-Left", "Down", "Down-Right", "Right",     "Up-Right",    "Start",
    "Select", "L",      "R",    "A",         "B",    "X",          "Y",         "Volume up",   "Volume down",
};

#endif
