// simconsole's live panel at a terminal: the buttons by number and label, the state
// word, the log. A terminal reports no key release, so a key toggles its button.
#include "simconsole.h"

#include "gpio_buttons.h"

#include <curses.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const char button_keys[button_count + 1] = "0123456789abcdefgh";
const int release_all_key = ' ';
const int quit_key = 'q';
const int interrupt_key = 3;  // Ctrl-C, which raw mode delivers as a key
const int poll_ms = 20;
const int button_rows = 9;
const int column_width = 40;
const int buttons_top = 3;
const int log_top = buttons_top + 1 + button_rows + 1;
// The whole panel needs two columns of buttons and a log of at least one line;
// a smaller terminal gets one column without the button table.
const int whole_panel_columns = 80;
const int whole_panel_rows = log_top + 3;
const int small_log_top = 4;

int button_of_key(int key)
{
    const char *found = key > 0 && key < 256 ? strchr(button_keys, key) : nullptr;
    return found != nullptr && *found != '\0' ? static_cast<int>(found - button_keys) : -1;
}

// Writes text at a row and column, never wrapped: text cut at the right edge ends in
// '>' there, so that nothing cut, a state word say, looks whole.
void put(int row, int column, const std::string &text)
{
    if (row < 0 || row >= LINES || column >= COLS)
        return;
    int room = COLS - column;
    if (static_cast<int>(text.size()) <= room) {
        mvaddstr(row, column, text.c_str());
        return;
    }
    mvaddnstr(row, column, text.c_str(), room - 1);
    addch('>');
}

void draw_buttons(uint32_t word)
{
    for (int button = 0; button < button_count; ++button) {
        int column = button / button_rows * column_width;
        int row = buttons_top + 1 + button % button_rows;
        if (button % button_rows == 0)
            put(buttons_top, column, "button  label        key  bit  state");
        char cells[48];
        int width = snprintf(cells, sizeof cells, "%6d  %-11s  [%c]  %3d  ", button, button_label[button],
                             button_keys[button], button_bit[button]);
        put(row, column, cells);
        bool held = (word & button_word_bit(button)) != 0;
        if (held)
            attron(A_REVERSE);
        put(row, column + width, held ? "HELD" : "-");
        attroff(A_REVERSE);
    }
}

// The latest log lines that fit between top and the last row, each wrapped at the terminal's width.
void draw_log(const std::vector<std::string> &log, int top)
{
    int rows = LINES - top - 2;
    if (rows <= 0)
        return;
    size_t width = COLS > 0 ? COLS : 1;
    std::vector<std::string> screen_lines;
    for (const std::string &line : log)
        for (size_t start = 0; start == 0 || start < line.size(); start += width)
            screen_lines.push_back(line.substr(start, width));
    put(top, 0, "what the console saw:");
    size_t first = screen_lines.size() > static_cast<size_t>(rows) ? screen_lines.size() - rows : 0;
    for (size_t i = first; i < screen_lines.size(); ++i)
        put(top + 1 + static_cast<int>(i - first), 0, screen_lines[i]);
}

// "button 14 (X) is bit 15, ...": the buttons whose bit has another number.
std::string crossed_bits_text()
{
    std::string text;
    for (int button = 0; button < button_count; ++button) {
        if (button_bit[button] != button)
            text += (text.empty() ? "" : ", ") + ("button " + button_name(button)) + " is bit " +
                    std::to_string(button_bit[button]);
    }
    return text;
}

const char *state_text(const launcher_watch &watch)
{
    if (watch.menu_reached)
        return "handed back to the menu; q leaves";
    if (watch.ended)
        return "the launcher ended; q leaves";
    return "the launcher is polling";
}

// "state word 0x00000200", or on a small terminal the shorter "word 0x00000200".
std::string word_text(const char *label, uint32_t word)
{
    char text[32];
    snprintf(text, sizeof text, "%s 0x%08x", label, word);
    return text;
}

// "held: 8 (Start) 9 (Select)", or "held: none".
std::string held_text(uint32_t word)
{
    std::string text;
    for (int button = 0; button < button_count; ++button) {
        if (word & button_word_bit(button))
            text += " " + button_name(button);
    }
    return "held:" + (text.empty() ? std::string(" none") : text);
}

void draw_whole_panel(const launcher_watch &watch, uint32_t word, const std::vector<std::string> &log)
{
    put(0, 0, "simulated console, launcher pid " + std::to_string(watch.launcher) + ": " + state_text(watch));
    put(1, 0, word_text("state word", word));
    put(2, 0, "crossed bits: " + crossed_bits_text());
    draw_buttons(word);
    draw_log(log, log_top);
    put(LINES - 1, 0, "keys: 0-9 a-h toggle buttons 0-17, space releases all, q quits");
}

// One column, each line cut at the edge: the state stays in sight on a small terminal.
void draw_small_panel(const launcher_watch &watch, uint32_t word, const std::vector<std::string> &log)
{
    put(0, 0, state_text(watch));
    put(1, 0, word_text("word", word));
    put(2, 0, held_text(word));
    put(3, 0, "terminal too small: " + std::to_string(whole_panel_columns) + "x" +
                  std::to_string(whole_panel_rows) + " shows all");
    draw_log(log, small_log_top);
    put(LINES - 1, 0, "keys: 0-9 a-h, space, q");
}

void draw(const launcher_watch &watch, uint32_t word, const std::vector<std::string> &log)
{
    erase();
    if (COLS >= whole_panel_columns && LINES >= whole_panel_rows)
        draw_whole_panel(watch, word, log);
    else
        draw_small_panel(watch, word, log);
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
        bool press = (word & button_word_bit(button)) == 0;
        word ^= button_word_bit(button);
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

int run_panel(const console_options &options, int stops)
{
    launcher_watch watch;
    std::vector<std::string> log;
    if (!watch_start(watch, options, log))
        return status_cannot_run;
    SCREEN *screen = newterm(nullptr, stdout, stdin);  // initscr would end us, the console left in place
    if (screen == nullptr) {
        watch_stop(watch, log);
        const char *type = getenv("TERM");
        fprintf(stderr, "simconsole: this terminal cannot show the panel: its type (TERM=%s) is not known here; "
                "give a script such as %s instead\n", type != nullptr ? type : "",
                script_text(demonstration_script()).c_str());
        return status_cannot_run;
    }
    raw();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    timeout(poll_ms);
    uint32_t word = 0;
    for (bool going = true; going && !stop_requested(stops);) {
        watch_poll(watch, log);
        draw(watch, word, log);
        int key = getch();
        if (key != ERR)
            going = handle_key(watch, key, word, log);
    }
    endwin();
    delscreen(screen);
    watch_stop(watch, log);
    for (const std::string &line : log)
        printf("%s\n", line.c_str());
    return watch.menu_reached ? status_menu_reached : status_menu_not_reached;
}
