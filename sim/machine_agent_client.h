// The agent's client: requests to the agent in the console machine (machine/agent.c)
// and their replies, one line each on its serial line (agent_protocol.h).
#ifndef MACHINE_AGENT_CLIENT_H
#define MACHINE_AGENT_CLIENT_H

#include <string>
#include <vector>

// Bytes as the hex text that a request or a reply carries them in.
std::string agent_hex(const std::string &text);
// The bytes of hex text; false when it is not hex text.
bool agent_unhex(const std::string &coded, std::string &text);
// A request's list: its words joined by commas, each as hex text when coded; agent_empty for none.
std::string agent_list(const std::vector<std::string> &words, bool coded);
std::string agent_numbers(const std::vector<int> &values);
// The words of a line or a list, split at separator.
std::vector<std::string> agent_words(const std::string &line, char separator);
// One request on port, its reply's values after agent_ok; false with why otherwise, and
// lost when the agent did not answer at all. A request not answered in time cuts the
// line, so that a late reply is never read as the next one.
bool agent_ask(int port, const std::string &request, std::vector<std::string> &values, int timeout_ms,
               std::string &why, bool &lost);
// Until the agent's first line, agent_ready; false with why when it did not come in time.
bool agent_wait_ready(int port, int timeout_ms, std::string &why);

#endif
