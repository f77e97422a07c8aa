// A terminal reports no key release, so a key toggles its button.
#include "panel.h"

#include "button_map.h"
#include "exit_status.h"
#include "launcher_watch.h"
#include "stop_signals.h"

#include <curses.h>
#include <stdio.h>
#include <string.h>

namespace {

// Runs an interactive terminal panel over a launcher watch. run_panel starts the watch, then
// loops: it polls the launcher, redraws the whole screen and waits briefly for a key. handle_key
// changes the state word and sends it through the watch, and the next pass draws the result. The
// word lives in run_panel and the log is shared by the watch, the key handler and the drawing,
// then printed once curses has closed.
const char button_keys[button_count + 1] = "0123456789abcdefgh";
const int release_all_key = ' ';
const int quit_key = 'q';
const int interrupt_key = 3;  // Ctrl-C, which raw mode delivers as a key
const int poll_ms = 20;
const int button_rows = 6;
const int column_width = 26;
const int buttons_top = 3;
const int log_top = buttons_top + button_rows + 2;

int button_of_key(int key)
{
    // A key's position in button_keys is its button number, so 'a' gives 10. The range check drops
    // curses' special codes, which lie above 255, before strchr could narrow them to a char.
    const char *found = key > 0 && key < 256 ? strchr(button_keys, key) : nullptr;
    return found != nullptr && *found != '\0' ? static_cast<int>(found - button_keys) : -1;
}

void draw_buttons(uint32_t word)
{
    for (int column = 0; column * button_rows < button_count; ++column) {
        mvprintw(buttons_top, column * column_width, "button key bit  state");
        for (int row = 0; row < button_rows; ++row) {
            // Numbers run down each column: button 14 sits in column 2, row 2. button_count must
            // stay a multiple of button_rows, since the inner loop always fills a whole column.
            int button = column * button_rows + row;
            bool held = (word & button_mask(button)) != 0;
            mvprintw(buttons_top + 1 + row, column * column_width, "%6d  [%c]  %2d  ", button,
                     button_keys[button], button_bit[button]);
            if (held)
                attron(A_REVERSE);
            printw("%s", held ? "HELD" : "-");
            attroff(A_REVERSE);
        }
    }
}

// The latest log lines that fit, each wrapped at the terminal's width.
void draw_log(const std::vector<std::string> &log)
{
    // Two rows are kept for the heading and the key help: 24 lines leave 24 - 11 - 2 = 11 for the
    // log.
    int rows = LINES - log_top - 2;
    if (rows <= 0)
        return;  // a terminal too small for a log still shows the buttons
    size_t width = COLS > 0 ? COLS : 1;
    std::vector<std::string> screen_lines;
    // The start == 0 test gives an empty line its own row; 200 characters at width 80 split at 0,
    // 80 and 160.
    for (const std::string &line : log)
        for (size_t start = 0; start == 0 || start < line.size(); start += width)
            screen_lines.push_back(line.substr(start, width));
    mvprintw(log_top, 0, "what the console saw:");
    size_t first = screen_lines.size() > static_cast<size_t>(rows) ? screen_lines.size() - rows : 0;
    for (size_t i = first; i < screen_lines.size(); ++i)
        mvaddnstr(log_top + 1 + static_cast<int>(i - first), 0, screen_lines[i].c_str(), COLS);
}

// "button 14 is bit 15, ...": the buttons whose bit has another number.
std::string crossed_bits_text()
{
    std::string text;
    for (int button = 0; button < button_count; ++button) {
        if (button_bit[button] != button)
            text += (text.empty() ? "" : ", ") + ("button " + std::to_string(button)) + " is bit " +
                    std::to_string(button_bit[button]);
    }
    return text;
}

const char *state_text(const launcher_watch &watch)
{
    // Tested first, so reaching the menu is what shows even if the launcher has also ended.
    if (watch.menu_reached)
        return "handed back to the menu; q leaves";
    if (watch.ended)
        return "the launcher ended; q leaves";
    return "the launcher is polling";
}

void draw(const launcher_watch &watch, uint32_t word, const std::vector<std::string> &log)
{
    erase();
    mvprintw(0, 0, "simulated console, launcher pid %d: %s", watch.launcher, state_text(watch));
    mvprintw(1, 0, "state word 0x%08x   crossed bits: %s", word, crossed_bits_text().c_str());
    draw_buttons(word);
    draw_log(log);
    mvprintw(LINES - 1, 0, "keys: 0-9 a-h toggle buttons 0-17, space releases all, q quits");
    refresh();
}

// Applies one key to the buttons; false when it asks to quit.
bool handle_key(launcher_watch &watch, int key, uint32_t &word, std::vector<std::string> &log)
{
    if (key == quit_key || key == interrupt_key)
        return false;
    if (watch.ended)
        return true;  // nobody reads the device any more
    int button = button_of_key(key);
    if (button >= 0) {
        // Read before the toggle below, while the bit still tells the old state.
        bool press = (word & button_mask(button)) == 0;
        word ^= button_mask(button);
        log.push_back(button_line(press ? "press" : "release", button, word));
    } else if (key == release_all_key) {
        word = 0;
        log.push_back(button_line("release all", -1, word));
    } else {
        return true;
    }
    watch_write_word(watch, word);
    return true;
}

}  // namespace

int run_panel(const console_options &options)
{
    simulated_console console;
    launcher_watch watch;
    std::vector<std::string> log;
    if (!watch_start(watch, console, options, log))
        return status_cannot_run;
    // Curses starts only after the watch has, so a failed start leaves the terminal's modes alone.
    initscr();
    raw();
    noecho();
    // Function keys then arrive as one code; otherwise the digits in their escape sequences could
    // toggle buttons.
    keypad(stdscr, TRUE);
    curs_set(0);
    // getch gives up with ERR after 20 ms, so the launcher is polled and stop requests are noticed
    // without a keypress.
    timeout(poll_ms);
    uint32_t word = 0;
    for (bool going = true; going && !stop_requested();) {
        watch_poll(watch, log);
        draw(watch, word, log);
        int key = getch();
        if (key != ERR)
            going = handle_key(watch, key, word, log);
    }
    // The terminal must be restored before the log is printed, or the lines would be lost with the
    // curses screen.
    endwin();
    watch_stop(watch, log);
    for (const std::string &line : log)
        printf("%s\n", line.c_str());
    return watch.menu_reached ? status_menu_reached : status_menu_not_reached;
}
