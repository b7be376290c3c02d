#pragma once
// A lazy coroutine that produces one value. Awaiting a Task starts it and resumes the
// awaiter when it ends (symmetric transfer, so long chains use no stack). An exception
// escaping the body is stored and rethrown to the awaiter: internal faults unwind
// through every level up to the caller that drives the loop.
//
// A Task can also be made ready, holding its value and no coroutine: an operation that
// finishes without waiting (a send the socket takes at once, a packet already received)
// then costs no coroutine state, and awaiting it does not suspend.

#include <coroutine>
#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillet {

namespace detail {

// The state of a coroutine (its locals and suspension point) comes and goes once per
// operation; a small per-thread cache keeps it off the general allocator on the hot path.
void* allocate_task_state(std::size_t size);
void free_task_state(void* state, std::size_t size) noexcept;

// Where a task keeps its value; a Task<void> keeps none.
template <class T> struct TaskValue {
    std::optional<T> value;
    template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take_value() { return std::move(*value); }
};

template <> struct TaskValue<void> {
    void return_void() {}
    void take_value() {}
};

// The value of a ready Task.
template <class T> struct ReadyValue {
    std::optional<T> value;
    T take() { return std::move(*value); }
};

template <> struct ReadyValue<void> {
    void take() {}
};

}  // namespace detail

template <class T> class [[nodiscard]] Task {
public:
    struct promise_type : detail::TaskValue<T> {
        std::exception_ptr error;
        std::coroutine_handle<> continuation;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Final {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                    auto next = h.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Final{};
        }
        void unhandled_exception() noexcept { error = std::current_exception(); }

        static void* operator new(std::size_t size) { return detail::allocate_task_state(size); }
        static void operator delete(void* state, std::size_t size) noexcept { detail::free_task_state(state, size); }
    };

    // A Task that is done already and holds `value`.
    template <class U = T>
        requires(!std::is_void_v<T>)
    static Task ready(U&& value) {
        Task task;
        task.ready_.value.emplace(std::forward<U>(value));
        return task;
    }
    static Task ready()
        requires std::is_void_v<T>
    {
        return Task();
    }

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})), ready_(std::move(other.ready_)) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return !handle_; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
        handle_.promise().continuation = awaiter;
        return handle_;
    }
    T await_resume() { return take(); }

    // For the loop that drives a top-level task.
    void start() {
        if (handle_) handle_.resume();
    }
    bool done() const { return !handle_ || handle_.done(); }
    T take() {
        if (!handle_) return ready_.take();
        auto& promise = handle_.promise();
        if (promise.error) std::rethrow_exception(promise.error);
        return promise.take_value();
    }

private:
    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
    std::coroutine_handle<promise_type> handle_;
    detail::ReadyValue<T> ready_;  // a ready Task's value
};

}  // namespace quillet
