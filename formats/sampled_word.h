// How many copies of the last word written to the device make the launcher's loop
// sample it: the simulated console (console_device.cpp, both backends) and the console's
// benchmark program write them. C and C++ alike.
// Each SDL_PollEvent of the launcher's drain reads one word and hands out one queued
// event; the drain ends at the first poll with none, and then the watch samples. After
// the words come copies that take out what is still queued, then one whose poll ends the
// drain, then one read after the watch: two at least, since with one the FIFO is empty
// before the watch runs. A word that leaves nothing queued ends the drain itself.
#ifndef SAMPLED_WORD_H
#define SAMPLED_WORD_H

#include <stdint.h>

// The copies of words[count - 1] to write after the words, the device's word before
// them being from; watched, the bits that carry a button (a change of each is one event).
static inline int sampling_copies(uint32_t from, const uint32_t *words, int count, uint32_t watched)
{
    int queued = 0;
    int drain_ended = 1;
    for (int i = 0; i < count; ++i) {
        queued += __builtin_popcount((from ^ words[i]) & watched);
        from = words[i];
        drain_ended = queued == 0;
        if (!drain_ended)
            --queued;
    }
    return drain_ended ? 1 : queued + 2;
}

#endif
