// The GPIO driver inside the real SDL 1.2: what a program sees through SDL's
// public API when the console's device changes. Fails if SDL's own driver got linked.
// /dev/GPIO is a FIFO in a test folder (gpio_device), which the tests write words into.
#include "gpio_device.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct button_event {
    Uint8 type, which, button, state;
    bool operator==(const button_event &o) const
    {
        return type == o.type && which == o.which && button == o.button && state == o.state;
    }
};

std::ostream &operator<<(std::ostream &out, const button_event &e)
{
    return out << (e.type == SDL_JOYBUTTONDOWN ? "down" : e.type == SDL_JOYBUTTONUP ? "up" : "other")
               << " joystick " << int(e.which) << " button " << int(e.button) << " state " << int(e.state);
}

button_event down(Uint8 button) { return {SDL_JOYBUTTONDOWN, 0, button, SDL_PRESSED}; }
button_event up(Uint8 button) { return {SDL_JOYBUTTONUP, 0, button, SDL_RELEASED}; }

class sdl_joystick : public ::testing::Test {
protected:
    static std::unique_ptr<gpio_device> device;
    static std::string set_up_error;
    static std::string init_output;
    SDL_Joystick *joystick = nullptr;

    // A device that cannot be made fails every test with its reason (a failure in
    // SetUpTestSuite would only skip them). It goes, folder and all, when the suite ends.
    static void SetUpTestSuite()
    {
        device = std::make_unique<gpio_device>();
        set_up_error.clear();
        if (!gpio_device_make(*device, true, set_up_error))
            return;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    static void TearDownTestSuite() { device.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(set_up_error, "") << "the device cannot be made";
        testing::internal::CaptureStdout();
        int started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
        init_output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(started, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(0);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        if (joystick != nullptr)
            SDL_JoystickClose(joystick);
        SDL_Quit();
    }

    // Writes one state word and polls until SDL has nothing more to give.
    std::vector<button_event> events_after(uint32_t word)
    {
        EXPECT_TRUE(gpio_device_write_word(*device, word)) << "the device took no word";
        std::vector<button_event> events;
        SDL_Event event;
        for (int empty_polls = 0; empty_polls < 3;) {
            if (!SDL_PollEvent(&event)) {
                ++empty_polls;
                continue;
            }
            if (event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP)
                events.push_back({event.type, event.jbutton.which, event.jbutton.button, event.jbutton.state});
        }
        return events;
    }
};

std::unique_ptr<gpio_device> sdl_joystick::device;
std::string sdl_joystick::set_up_error;
std::string sdl_joystick::init_output;

TEST_F(sdl_joystick, sdl_sees_one_rir_joy_with_18_buttons)
{
    EXPECT_EQ(init_output, "SDL_SYS_JoystickInit\n");
    EXPECT_EQ(SDL_NumJoysticks(), 1);
    EXPECT_STREQ(SDL_JoystickName(0), "RIR Joy");
    EXPECT_EQ(SDL_JoystickIndex(joystick), 0);
    EXPECT_EQ(SDL_JoystickNumButtons(joystick), 18);
    EXPECT_EQ(SDL_JoystickNumAxes(joystick), 0);
    EXPECT_EQ(SDL_JoystickNumHats(joystick), 0);
    EXPECT_EQ(SDL_JoystickNumBalls(joystick), 0);
}

TEST_F(sdl_joystick, device_words_become_button_events)
{
    struct change {
        uint32_t word;
        std::vector<button_event> events;
    };
    const change changes[] = {
        {1u << 9, {down(9)}},
        {0, {up(9)}},
        {1u << 8, {down(8)}},
        {1u << 15, {up(8), down(14)}},
        {1u << 14, {up(14), down(15)}},
        {(1u << 17) | (1u << 0), {down(0), up(15), down(17)}},
        {(1u << 17) | (1u << 0) | (1u << 31), {}},
        {0, {up(0), up(17)}},
    };
    for (const change &c : changes) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word);
        EXPECT_EQ(events_after(c.word), c.events);
    }
}

TEST_F(sdl_joystick, button_state_follows_the_device)
{
    const int held[] = {3, 14, 17};
    events_after((1u << 3) | (1u << 15) | (1u << 17));
    for (int button = 0; button < 18; ++button) {
        bool expected = std::find(std::begin(held), std::end(held), button) != std::end(held);
        EXPECT_EQ(SDL_JoystickGetButton(joystick, button), expected ? 1 : 0) << "button " << button;
    }
    events_after(0);
}

}  // namespace
