// The GPIO driver against a recording stand-in for SDL's joystick layer, with
// /dev/GPIO a FIFO in a test folder that the tests write words into.
#include "gpio_device.h"
#include "leftovers.h"
#include "sdl_joystick_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using button_call = std::pair<int, int>;  // button, state

std::vector<button_call> reported;
std::vector<SDL_errorcode> errors;
bool fail_next_allocation;

}  // namespace

// The joystick layer's side, recorded.
extern "C" int SDL_PrivateJoystickButton(SDL_Joystick *, Uint8 button, Uint8 state)
{
    reported.emplace_back(button, state);
    return 1;
}

extern "C" void SDL_Error(SDL_errorcode code)
{
    errors.push_back(code);
}

// The test links with --wrap=malloc, so that open can be made to run out of memory.
// (Its --wrap=open and --wrap=open64 are gpio_device's, which also notes the open's flags.)
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size)
{
    if (fail_next_allocation) {
        fail_next_allocation = false;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {

// A state word as the device delivers it, little-endian.
std::vector<unsigned char> word(uint32_t w)
{
    return {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
            static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
}

// The device is made once per suite; one that cannot be made fails every test
// with its reason (a failure in SetUpTestSuite would only skip them). It goes,
// folder and all, when the suite ends, however its tests ended.
class device_fixture : public ::testing::Test {
protected:
    static std::unique_ptr<gpio_device> device;
    static std::string set_up_error;

    static void make(bool with_fifo)
    {
        device = std::make_unique<gpio_device>();
        set_up_error.clear();
        gpio_device_make(*device, with_fifo, set_up_error);
    }
    static void TearDownTestSuite() { device.reset(); }

    SDL_Joystick joystick{};

    void SetUp() override
    {
        ASSERT_EQ(set_up_error, "") << "the device cannot be made";
        reported.clear();
        errors.clear();
    }
    void TearDown() override { SDL_SYS_JoystickClose(&joystick); }

    int open_capturing(std::string &output)
    {
        testing::internal::CaptureStdout();
        int result = SDL_SYS_JoystickOpen(&joystick);
        output = testing::internal::GetCapturedStdout();
        return result;
    }

    std::vector<button_call> update_after(const std::vector<unsigned char> &bytes)
    {
        EXPECT_TRUE(gpio_device_write_bytes(*device, bytes.data(), bytes.size())) << "the device took no bytes";
        reported.clear();
        SDL_SYS_JoystickUpdate(&joystick);
        return reported;
    }
};

std::unique_ptr<gpio_device> device_fixture::device;
std::string device_fixture::set_up_error;

class gpio_joystick : public device_fixture {
protected:
    static void SetUpTestSuite() { make(true); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(device_fixture::SetUp());
        ASSERT_EQ(SDL_SYS_JoystickOpen(&joystick), 0);
    }
};

class gpio_joystick_without_device : public device_fixture {
protected:
    static void SetUpTestSuite() { make(false); }
};

// What the device delivers to one update, and what the layer must hear.
struct step {
    std::vector<unsigned char> bytes;
    std::vector<button_call> reports;
};

struct scenario {
    const char *name;
    std::vector<step> steps;
};

const std::vector<scenario> scenarios = {
    {"buttons held at open are pressed on the first update", {{word(0x3), {{0, 1}, {1, 1}}}}},
    {"bit 15 alone is button 14", {{word(1u << 15), {{14, 1}}}, {word(0), {{14, 0}}}}},
    {"bit 14 alone is button 15", {{word(1u << 14), {{15, 1}}}, {word(0), {{15, 0}}}}},
    {"bits 14 and 15 together: button 14 first", {{word(0xC000), {{14, 1}, {15, 1}}}}},
    {"bit 17 pressed and released", {{word(1u << 17), {{17, 1}}}, {word(0), {{17, 0}}}}},
    {"one update reports in ascending button order",
     {{word(0x3FFFF), {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
                       {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}}},
      {word(0x20005), {{1, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0},
                       {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}}}}},
    {"bits 18 to 31 are silent", {{word(0xFFFC0000), {}}, {word(0xFFFC0200), {{9, 1}}}, {word(0x200), {}}}},
    {"the same word twice", {{word(1u << 9), {{9, 1}}}, {word(1u << 9), {}}}},
    {"a failed read changes nothing", {{word(1u << 9), {{9, 1}}}, {{}, {}}, {word(1u << 9), {}}}},
    {"a short read changes nothing", {{word(1u << 8), {{8, 1}}}, {{0x00, 0x00}, {}}, {{0x00, 0x01}, {}}}},
};

TEST_F(gpio_joystick, updates_report_each_changed_button)
{
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        SDL_SYS_JoystickClose(&joystick);
        ASSERT_EQ(SDL_SYS_JoystickOpen(&joystick), 0);
        for (size_t i = 0; i < s.steps.size(); ++i) {
            SCOPED_TRACE("update " + std::to_string(i + 1));
            EXPECT_EQ(update_after(s.steps[i].bytes), s.steps[i].reports);
        }
    }
}

// Each button and the state word bit that carries it on the console, written out
// here rather than read from the driver's table: 14 and 15 sit on crossed bits.
struct button_and_bit {
    int button;
    int bit;
};
const button_and_bit buttons_and_bits[] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 8},
    {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 15}, {15, 14}, {16, 16}, {17, 17},
};

// Each button's bit is watched: a word in which only that bit changes, with every
// other button held, reports that button and no other.
TEST_F(gpio_joystick, each_buttons_bit_is_watched_on_its_own)
{
    uint32_t all_held = 0;
    for (const button_and_bit &row : buttons_and_bits)
        all_held |= 1u << row.bit;
    ASSERT_EQ(update_after(word(all_held)).size(), std::size(buttons_and_bits));
    for (const button_and_bit &row : buttons_and_bits) {
        SCOPED_TRACE("button " + std::to_string(row.button) + " on bit " + std::to_string(row.bit));
        uint32_t bit = 1u << row.bit;
        EXPECT_EQ(update_after(word(all_held & ~bit)), (std::vector<button_call>{{row.button, 0}}));
        EXPECT_EQ(update_after(word(all_held)), (std::vector<button_call>{{row.button, 1}}));
    }
}

// Seeded random words against a model that knows only the crossed pair.
TEST_F(gpio_joystick, random_words_match_the_button_table)
{
    auto device_bit = [](int button) { return button == 14 ? 15 : button == 15 ? 14 : button; };
    std::mt19937 random(20261216);
    uint32_t previous = 0;
    for (int i = 0; i < 2000; ++i) {
        uint32_t next = random() % 4 == 0 ? previous : previous ^ (random() & random());
        std::vector<button_call> expected;
        for (int button = 0; button < 18; ++button) {
            uint32_t bit = 1u << device_bit(button);
            if ((next ^ previous) & bit)
                expected.emplace_back(button, (next & bit) ? 1 : 0);
        }
        ASSERT_EQ(update_after(word(next)), expected) << "word " << i << ": " << std::hex << previous << " -> " << next;
        previous = next;
    }
}

TEST_F(gpio_joystick, open_declares_18_buttons_on_a_nonblocking_read_write_descriptor)
{
    EXPECT_EQ(gpio_device_opened_path(), "/dev/GPIO");
    EXPECT_EQ(gpio_device_open_flags(), O_RDWR | O_NONBLOCK) << "the open flags are exactly these";
    EXPECT_EQ(joystick.nbuttons, 18);
    EXPECT_EQ(joystick.naxes, 0);
    EXPECT_EQ(joystick.nhats, 0);
    EXPECT_EQ(joystick.nballs, 0);
    ASSERT_NE(joystick.hwdata, nullptr);

    SDL_SYS_JoystickClose(&joystick);
    std::set<int> before = open_descriptors();
    ASSERT_EQ(SDL_SYS_JoystickOpen(&joystick), 0);
    std::set<int> after = open_descriptors();
    std::vector<int> opened;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(opened));
    ASSERT_EQ(opened.size(), 1u);
    int fd = opened[0];
    char target[PATH_MAX] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, device->fifo) << "the descriptor is the device, which is the test's FIFO here";
    int flags = fcntl(fd, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(flags & O_NONBLOCK);
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "cpu_speed and the menu must not inherit the device";

    SDL_SYS_JoystickClose(&joystick);
    EXPECT_EQ(joystick.hwdata, nullptr);
    EXPECT_EQ(open_descriptors(), before) << "close must release the device";
    SDL_SYS_JoystickClose(&joystick);  // a record without hwdata is left alone
}

TEST_F(gpio_joystick, allocation_failure_reports_out_of_memory_and_keeps_no_descriptor)
{
    SDL_SYS_JoystickClose(&joystick);
    std::set<int> before = open_descriptors();
    fail_next_allocation = true;
    std::string output;
    EXPECT_EQ(open_capturing(output), -1);
    EXPECT_EQ(errors, std::vector<SDL_errorcode>{SDL_ENOMEM});
    EXPECT_EQ(joystick.hwdata, nullptr);
    EXPECT_EQ(output, "");
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(gpio_joystick, name_is_the_same_for_every_index)
{
    for (int index : {0, 1, 17, -1, INT_MAX})
        EXPECT_STREQ(SDL_SYS_JoystickName(index), "RIR Joy") << "index " << index;
}

TEST_F(gpio_joystick_without_device, open_fails_with_its_line_and_no_error_text)
{
    std::string output;
    EXPECT_EQ(open_capturing(output), -1);
    EXPECT_EQ(output, "GPIO OPEN FAIL\n");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(joystick.hwdata, nullptr);
}

TEST_F(gpio_joystick_without_device, init_reports_one_device_with_its_line)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(SDL_SYS_JoystickInit(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SDL_SYS_JoystickInit\n");
    SDL_SYS_JoystickQuit();
}

}  // namespace
