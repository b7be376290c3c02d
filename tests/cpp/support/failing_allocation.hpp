#pragma once
// Makes one allocation of this thread fail: while a FailingAllocation is armed, the Nth
// call of the global operator new on its thread (counted over every armed stretch) throws
// std::bad_alloc. The test program that links support/failing_allocation.cpp replaces the
// global operator new and delete for that; unarmed they only forward to malloc and free.

#include <cstddef>

namespace quillet::test {

class FailingAllocation {
public:
    explicit FailingAllocation(std::size_t nth);
    ~FailingAllocation() { disarm(); }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // Only the code under test runs armed: the test's own allocations are not counted.
    void arm();
    void disarm();
    // The Nth allocation was reached (and failed).
    bool fired() const;
};

}  // namespace quillet::test
