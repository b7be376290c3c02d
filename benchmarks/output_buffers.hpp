#pragma once
// Where the plain client collects a shell output, in the two forms it is measured in.

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace bench {

// One buffer kept from output to output: after the first output no page is fresh. The
// best any client can do, and more than a client returning a new str each time can.
class ReusedOutput {
public:
    void begin() { size_ = 0; }
    void append(std::string_view text) {
        if (!text.empty()) std::memcpy(extend(text.size()), text.data(), text.size());
    }
    char* extend(std::size_t n);
    void release() {}
    std::size_t size() const { return size_; }

private:
    std::vector<char> bytes_;
    std::size_t size_ = 0;
};

// A new anonymous mapping per output, grown with mremap (which moves no bytes), and
// unmapped when the next output begins: every page of every output is fresh, as for the
// storage of a new str, and is touched once.
class FreshOutput {
public:
    FreshOutput() = default;
    FreshOutput(const FreshOutput&) = delete;
    FreshOutput& operator=(const FreshOutput&) = delete;
    ~FreshOutput() { release(); }

    void begin() { release(); }
    void append(std::string_view text) {
        if (!text.empty()) std::memcpy(extend(text.size()), text.data(), text.size());
    }
    char* extend(std::size_t n);
    void release();
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace bench
