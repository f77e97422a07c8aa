// A descriptor with one owner, closed when its owner ends or takes another.
#ifndef UNIQUE_FD_H
#define UNIQUE_FD_H

#include <unistd.h>

#include <utility>

struct unique_fd {
    unique_fd() = default;
    explicit unique_fd(int fd) : held(fd) {}
    unique_fd(unique_fd &&other) noexcept : held(std::exchange(other.held, -1)) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.held, -1));
        return *this;
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd() { reset(); }

    int get() const { return held; }
    // Closes the one it holds, if any, and holds fd instead.
    void reset(int fd = -1)
    {
        if (held >= 0)
            close(held);
        held = fd;
    }

private:
    int held = -1;
};

#endif
