// The device's words and the barrier: the state words as the device delivers
// them, and the copies of the last that make the launcher's loop sample it (sampled_word.h).
#include "console_internal.h"

#include "gpio_buttons.h"
#include "sampled_word.h"

namespace {

void append_word(std::vector<unsigned char> &bytes, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(word >> shift));
}

}  // namespace

bool console_write_words(simulated_console &console, const std::vector<uint32_t> &words)
{
    std::vector<unsigned char> bytes;
    for (uint32_t word : words)
        append_word(bytes, word);
    bool written = console_write_bytes(console, bytes.data(), bytes.size());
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
    return console_write_words(console, sent) && wait_drained(console, timeout_ms);
}
