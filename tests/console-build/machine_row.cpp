// One row of the console machine (machine/CMakeLists.txt's table): boots a machine,
// runs the program there to its end through the machine's backend (machine_console.h),
// prints its transcript, and checks how it ended and what the transcript shows.
//   machine_row STATUS SHOWN NOT_SHOWN PROGRAM [ARGUMENT...]
// STATUS: the program's exit status, or 128+N when Linux's signal N killed it. SHOWN and
// NOT_SHOWN: extended regular expressions that a line of the transcript must and must
// not match, "" for none. The transcript is the program's output (stdout and stderr as
// one stream), then at once, where the run cut it, "machine: the output was cut here, N
// bytes on were not kept" on a line of its own, then at once "machine: PROGRAM exited
// with status N" or "machine: PROGRAM was killed by signal N (NAME)", then what the
// kernel printed on its console meanwhile.
// Exits 0 when the row holds, 1 when it does not, 2 for a wrong command line.
#include "machine_console.h"
#include "owned_folder.h"

#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>  // Linux's wait status, which the host's shares

#include <sstream>
#include <string>
#include <vector>

namespace {

const char run_folder[] = "/tmp/run";  // an empty folder of its own
const int run_timeout_ms = 60000;

// How the program ended, in the transcript's words, and as a status.
std::string ending(const std::string &program, int status, int &code)
{
    if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
        return "machine: " + program + " exited with status " + std::to_string(code);
    }
    code = 128 + WTERMSIG(status);
    return "machine: " + program + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
}

// Whether a line of text matches the pattern, as grep -E reads it; "" matches.
bool shows(const std::string &text, const std::string &pattern, bool &valid)
{
    regex_t compiled;
    valid = regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NEWLINE | REG_NOSUB) == 0;
    if (!valid)
        return false;
    bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return matched;
}

std::string indented(const std::string &text)
{
    std::istringstream in(text);
    std::string shown;
    for (std::string line; std::getline(in, line);)
        shown += "  | " + line + "\n";
    return shown;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: machine_row STATUS SHOWN NOT_SHOWN PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    int expected = atoi(argv[1]);
    const std::string shown = argv[2], not_shown = argv[3];
    const std::vector<std::string> command(argv + 4, argv + argc);

    owned_folder folder;
    std::string error;
    backend_state *state = nullptr;
    machine_run_result run;
    bool ran = folder.create(console_backend.folder_pattern, error) && machine_open(folder.path(), state, error) &&
               machine_run(*state, run_folder, command, run_timeout_ms, run, error);
    machine_close(state);
    const std::string output =
        run.output + (run.output_dropped == 0 ? ""
                                              : "machine: the output was cut here, " +
                                                    std::to_string(run.output_dropped) + " bytes on were not kept\n");
    if (!ran) {
        printf("FAILED: %s did not run in the machine: %s\n%s", command[0].c_str(), error.c_str(),
               indented(output).c_str());
        return 1;
    }
    int code;
    const std::string transcript = output + ending(command[0], run.status, code) + "\n" + run.console;
    printf("%s in the machine (%lld us from its exec to its end):\n%s", command[0].c_str(), run.end_us - run.exec_us,
           indented(transcript).c_str());
    bool held = true, valid;
    if (code != expected) {
        printf("FAILED: it ended with %d, not %d\n", code, expected);
        held = false;
    }
    if (!shown.empty() && !shows(transcript, shown, valid)) {
        printf("FAILED: %s \"%s\"\n", valid ? "its transcript does not show" : "not a pattern:", shown.c_str());
        held = false;
    }
    if (!not_shown.empty() && (shows(transcript, not_shown, valid) || !valid)) {
        printf("FAILED: %s \"%s\"\n", valid ? "its transcript shows" : "not a pattern:", not_shown.c_str());
        held = false;
    }
    return held ? 0 : 1;
}
