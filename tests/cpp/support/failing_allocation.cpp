#include "support/failing_allocation.hpp"

#include <cstdlib>
#include <new>

namespace quillet::test {

namespace {

struct Armed {
    bool on = false;
    std::size_t nth = 0;
    std::size_t seen = 0;
};
thread_local Armed armed;

void* allocate(std::size_t size) {
    if (armed.on && ++armed.seen == armed.nth) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

FailingAllocation::FailingAllocation(std::size_t nth) { armed = {false, nth, 0}; }
void FailingAllocation::arm() { armed.on = true; }
void FailingAllocation::disarm() { armed.on = false; }
bool FailingAllocation::fired() const { return armed.seen >= armed.nth; }

}  // namespace quillet::test

// Every form the library or the standard library may call; all end in malloc and free, so
// that AddressSanitizer still sees each block and pairs its allocation with its release.
void* operator new(std::size_t size) { return quillet::test::allocate(size); }
void* operator new[](std::size_t size) { return quillet::test::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return quillet::test::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
