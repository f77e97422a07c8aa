/*
 * Talks to the agent in the machine over a socket, one text line per request and one per reply.
 * agent_wait_ready has to succeed first, as it discards whatever precedes the agent's ready line;
 * after that agent_ask sends a request and splits the reply at spaces. The encoding helpers build
 * and read the fields of such lines, with hex for text that could itself contain a space, comma or
 * newline.
 */
#include "machine_agent_client.h"

#include "agent_protocol.h"
#include "hex_text.h"
#include "monotonic_clock.h"
#include "system_failure.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <sstream>

namespace {

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the process.
bool send_line(int port, const std::string &line)
{
    std::string text = line + "\n";
    for (size_t sent = 0; sent < text.size();) {
        ssize_t count = send(port, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno != EINTR)
            return false;
        sent += count > 0 ? count : 0;
    }
    return true;
}

// One line from the machine, without its newline; false at its end or in time.
bool receive_line(int port, std::string &line, int timeout_ms, std::string &why)
{
    line.clear();
    long long deadline = deadline_after_ms(timeout_ms);
    for (;;) {
        // Recomputed for each byte, so the timeout covers the whole line and a slow trickle of
        // bytes cannot extend it.
        int left_ms = ms_until(deadline);
        pollfd ready = {port, POLLIN, 0};
        int polled = left_ms > 0 ? poll(&ready, 1, left_ms) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            why = polled == 0 ? "no answer in " + std::to_string(timeout_ms) + " ms" : failure("cannot wait for it");
            return false;
        }
        // One byte at a time, so nothing after the newline is taken from the socket and lost to
        // the next call.
        char c;
        ssize_t count = recv(port, &c, 1, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            why = count == 0 ? "the machine is gone" : failure("cannot read from it");
            return false;
        }
        if (c == '\n')
            return true;
        line += c;
    }
}

}  // namespace

std::string agent_hex(const std::string &text)
{
    // Two digits a byte and some room to spare: "AB" gets 6 bytes, of which the 4 digits remain
    // after the cut at the first NUL.
    std::string coded(2 * text.size() + 2, '\0');
    hex_encode(&coded[0], text.data(), text.size());
    coded.resize(strlen(coded.c_str()));
    return coded;
}

bool agent_unhex(const std::string &coded, std::string &text)
{
    // The extra byte keeps the buffer non-empty for empty input. Text that does not decode leaves
    // an empty result and returns false.
    text.assign(coded.size() + 1, '\0');
    long length = hex_decode(&text[0], coded.c_str());
    text.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return length >= 0;
}

std::string agent_list(const std::vector<std::string> &words, bool coded)
{
    // An empty list needs a word of its own, or the field would vanish between the spaces of the
    // line.
    if (words.empty())
        return agent_empty;
    std::string list;
    for (const std::string &word : words)
        list += (list.empty() ? "" : ",") + (coded ? agent_hex(word) : word);
    return list;
}

std::string agent_numbers(const std::vector<int> &values)
{
    std::vector<std::string> words;
    for (int value : values)
        words.push_back(std::to_string(value));
    return agent_list(words, false);
}

// Split at ',', "a,,b" gives three words with an empty one in the middle, "a,b," gives two, and an
// empty line gives none.
std::vector<std::string> agent_words(const std::string &line, char separator)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; std::getline(in, word, separator);)
        words.push_back(word);
    return words;
}

bool agent_ask(int port, const std::string &request, std::vector<std::string> &values, int timeout_ms,
               std::string &why, bool &lost)
{
    std::string line;
    // Stays true until a whole line has come back. An answer other than agent_ok also returns
    // false, but with lost false: the connection still works.
    lost = true;
    if (port < 0) {
        why = "no machine runs";
        return false;
    }
    if (!send_line(port, request)) {
        why = failure("cannot send to it");
        return false;
    }
    if (!receive_line(port, line, timeout_ms, why)) {
        // A reply arriving after the timeout would be taken for the answer to the next request, so
        // the connection is ended.
        shutdown(port, SHUT_RDWR);
        return false;
    }
    lost = false;
    values = agent_words(line, ' ');
    if (values.empty() || values[0] != agent_ok) {
        why = "the agent answered: " + line;
        return false;
    }
    values.erase(values.begin());
    return true;
}

// What the kernel's console or the serial port may carry before the agent made the port raw is not a reply.
bool agent_wait_ready(int port, int timeout_ms, std::string &why)
{
    long long deadline = deadline_after_ms(timeout_ms);
    std::string line;
    do {
        int left_ms = ms_until(deadline);
        // Every line read draws on the same deadline. If no time is left, receive_line is not
        // called and gives no reason, hence the default one.
        if (left_ms <= 0 || !receive_line(port, line, left_ms, why)) {
            if (why.empty())
                why = "no agent in time";
            return false;
        }
    } while (line != agent_ready);
    return true;
}
