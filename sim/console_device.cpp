// The device's words and the barrier: the state words as the device delivers
// them, and how many copies of the last make the launcher's loop sample it.
#include "console_internal.h"

#include "gpio_buttons.h"

namespace {

void append_word(std::vector<unsigned char> &bytes, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(word >> shift));
}

// The button events a word sets off in the launcher's driver: one a changed button.
int button_changes(uint32_t from, uint32_t to)
{
    return __builtin_popcount((from ^ to) & button_bits);
}

// Each SDL_PollEvent of the launcher's drain reads one word and hands out one queued
// event; the drain ends at the first poll with none, and then the watch samples. After
// the words come copies that take out what is still queued, then one whose poll ends the
// drain, then one read after the watch: two at least, since with one the FIFO is empty
// before the watch runs. A word that leaves nothing queued ends the drain itself.
int copies_to_sample(uint32_t from, const std::vector<uint32_t> &words)
{
    int queued = 0;
    bool drain_ended = true;
    for (uint32_t word : words) {
        queued += button_changes(from, word);
        from = word;
        drain_ended = queued == 0;
        if (!drain_ended)
            --queued;
    }
    return drain_ended ? 1 : queued + 2;
}

}  // namespace

void console_write_words(simulated_console &console, const std::vector<uint32_t> &words)
{
    std::vector<unsigned char> bytes;
    for (uint32_t word : words)
        append_word(bytes, word);
    console_write_bytes(console, bytes.data(), bytes.size());
    if (!words.empty())
        console.device_word = words.back();
}

void console_write_word(simulated_console &console, uint32_t word)
{
    console_write_words(console, {word});
}

bool console_write_sampled(simulated_console &console, const std::vector<uint32_t> &words, int timeout_ms)
{
    uint32_t last = words.empty() ? console.device_word : words.back();
    std::vector<uint32_t> sent = words;
    sent.insert(sent.end(), copies_to_sample(console.device_word, words), last);
    console_write_words(console, sent);
    return wait_drained(console, timeout_ms);
}
