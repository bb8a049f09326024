#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is open:
// operator new, and outside sanitizer builds also the C heap (malloc, calloc,
// realloc and the aligned forms), whoever calls them.
namespace nimbtest
{
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    // Allocations seen so far in this scope.
    std::size_t allocations() const;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace nimbtest
