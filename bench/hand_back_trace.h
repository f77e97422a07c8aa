// Reads an strace log (strace -o, one process) of one whole road to the menu:
// the system calls after the read that brought button 8, up to the exec of the menu.
#ifndef HAND_BACK_TRACE_H
#define HAND_BACK_TRACE_H

#include <istream>
#include <string>
#include <vector>

struct hand_back {
    std::vector<std::string> after_button_8;  // by name, the exec included
    size_t calls = 0;  // the hand-back: those after the loop's last read of the device
};

// device: the path whose descriptor is read; menu: the path of the exec that ends the road.
bool parse_hand_back(std::istream &in, const std::string &device, const std::string &menu, hand_back &result);
bool read_hand_back(const std::string &log, const std::string &device, const std::string &menu, hand_back &result,
                    std::string &error);

#endif
