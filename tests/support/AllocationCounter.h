#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is open.
// The global operator new/delete of every test executable report to it.
namespace nimbtest
{
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    // Allocations (new, new[], and their aligned forms) seen so far in this scope.
    std::size_t allocations() const;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace nimbtest
