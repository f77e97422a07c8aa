// The device's words and the barrier: the state words as the device delivers
// them, and the copies of the last that make the launcher's loop sample it (sampled_word.h).
#include "console_internal.h"

#include "gpio_buttons.h"
#include "sampled_word.h"

bool console_write_words(simulated_console &console, const std::vector<uint32_t> &words)
{
    std::vector<uint32_t> delivered;
    for (uint32_t word : words)
        delivered.push_back(state_word_for_device(word));
    bool written = console_write_bytes(console, delivered.data(), delivered.size() * state_word_size);
    if (!words.empty())
        console.device_word = words.back();
    return written;
}

bool console_write_word(simulated_console &console, uint32_t word)
{
    return console_write_words(console, {word});
}

bool console_write_sampled(simulated_console &console, const std::vector<uint32_t> &words, int timeout_ms)
{
    uint32_t last = words.empty() ? console.device_word : words.back();
    std::vector<uint32_t> sent = words;
    int copies = sampling_copies(console.device_word, words.data(), static_cast<int>(words.size()), button_bits);
    sent.insert(sent.end(), copies, last);
    return console_write_words(console, sent) && console_wait_drained(console, timeout_ms);
}
