#pragma once
// One object of T for each thread that asks for one: made on first use, destroyed when
// the thread ends. The library's per-thread caches live in such objects.
//
// The object is found through a pointer of the initial-exec TLS model, one load even in
// a module that an interpreter loads at run time (the Python extension), where the
// default model costs a call of __tls_get_addr on every access, and more for an object
// with a destructor. Only the pointer and a flag take the process's static TLS space.

#include <utility>

#define QUILLET_INITIAL_EXEC_TLS [[gnu::tls_model("initial-exec")]]

namespace quillet {

template <class T> class PerThread {
public:
    // This thread's object, made now when it has none (std::bad_alloc when it cannot
    // be); null once the thread's objects have been destroyed as it ends.
    static T* get() {
        if (current_) [[likely]]
            return current_;
        return make();
    }
    // This thread's object, or null when it has none: nothing is made.
    static T* existing() noexcept { return current_; }

private:
    static T* make() {
        if (gone_) return nullptr;
        current_ = new T();
        static_cast<void>(&owner_);  // its first use has the thread's end destroy it
        return current_;
    }

    struct Owner {
        ~Owner() {
            delete std::exchange(current_, nullptr);
            gone_ = true;
        }
    };

    QUILLET_INITIAL_EXEC_TLS static inline thread_local T* current_ = nullptr;
    QUILLET_INITIAL_EXEC_TLS static inline thread_local bool gone_ = false;
    static inline thread_local Owner owner_;
};

}  // namespace quillet
