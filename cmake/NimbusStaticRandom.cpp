// GCC 12's static C++ runtime asks the C library for arc4random (std::random_device), which only
// glibc 2.36 and later have; nothing in the product uses std::random_device. This private
// definition, on getrandom (glibc 2.25), keeps the shipped binaries loadable on glibc 2.35
// (Ubuntu 22.04). Linked into the shipped binaries only (cmake/NimbusRelease.cmake).

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

extern "C" __attribute__ ((visibility ("hidden"))) std::uint32_t arc4random()
{
    std::uint32_t value = 0;

    for (;;)
    {
        const auto got = ::getrandom (&value, sizeof (value), 0);

        if (got == (ssize_t) sizeof (value))
            return value;

        if (got < 0 && errno != EINTR)
            __builtin_trap(); // no entropy at all: never hand out a predictable value
    }
}
