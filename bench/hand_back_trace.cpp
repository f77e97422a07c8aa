/*
 * Finds the system calls between the last 4-byte read of the device and the exec of the menu in an
 * strace log. All parsed calls are first kept in order, because which read was the last is known
 * only when the exec turns up. A second walk between the two positions then fills the result,
 * which stays untouched if either end is missing.
 */
#include "hand_back_trace.h"

#include <fstream>

namespace {

struct traced_call {
    std::string name;
    bool device_read;
};

// The call's name and its result: "read(3, ..., 4)   = 4" gives "read" and "4".
bool split_call(const std::string &line, std::string &name, std::string &result)
{
    size_t open = line.find('(');
    // Searched from the end, as an argument may itself contain " = ". The result is cut at its
    // first space, so "-1 EAGAIN (...)" gives "-1".
    size_t equals = line.rfind(" = ");
    if (open == std::string::npos || open == 0 || equals == std::string::npos || equals < open)
        return false;
    name = line.substr(0, open);
    result = line.substr(equals + 3);
    result = result.substr(0, result.find(' '));
    return true;
}

}  // namespace

// The device's descriptor comes from its open; the read of button 8 is the last
// 4-byte read of it before the exec of the menu.
bool parse_hand_back(std::istream &in, const std::string &device, const std::string &menu, hand_back &result)
{
    std::string line, name, returned, descriptor;
    std::vector<traced_call> calls;
    size_t button_8_read = std::string::npos, menu_exec = std::string::npos;
    std::string device_text = "\"" + device + "\"";
    std::string menu_text = "execve(\"" + menu + "\"";
    while (std::getline(in, line) && menu_exec == std::string::npos) {
        if (!split_call(line, name, returned))
            continue;  // a signal, an exit or an unfinished line
        if (descriptor.empty() && line.find(device_text) != std::string::npos && returned != "-1")
            descriptor = returned;
        bool device_read = !descriptor.empty() && line.rfind("read(" + descriptor + ",", 0) == 0;
        // An empty poll returns -1 and does not move the mark. The size before push_back is this
        // call's index.
        if (device_read && returned == "4")
            button_8_read = calls.size();
        if (line.rfind(menu_text, 0) == 0)
            menu_exec = calls.size();
        calls.push_back({name, device_read});
    }
    if (button_8_read == std::string::npos || menu_exec == std::string::npos)
        return false;
    result.after_button_8.clear();
    result.calls = 0;
    for (size_t i = button_8_read + 1; i <= menu_exec; ++i) {
        result.after_button_8.push_back(calls[i].name);
        // Any read of the device restarts the count, even an empty one: read, chdir, execve after
        // button 8 gives three names but 2 calls.
        result.calls = calls[i].device_read ? 0 : result.calls + 1;
    }
    return true;
}

bool read_hand_back(const std::string &log, const std::string &device, const std::string &menu, hand_back &result,
                    std::string &error)
{
    std::ifstream in(log);
    if (in && parse_hand_back(in, device, menu, result))
        return true;
    error = "the trace " + log + " shows no read of button 8 from " + device + " or no exec of " + menu;
    return false;
}
