#pragma once
// A result as one text, for tables of expected outcomes: the text; a list's entries joined
// by ","; "done" for an operation without a value; or "error: " and the error's text.

#include <string>
#include <type_traits>
#include <vector>

#include <quillet/hdc_error.hpp>
#include <quillet/text_buffer.hpp>

namespace quillet::test {

template <class T> std::string text_or_error(const Result<T>& result) {
    if (!result) return "error: " + result.error().to_string();
    if constexpr (std::is_void_v<T>) {
        return "done";
    } else if constexpr (std::is_same_v<T, TextBuffer>) {
        return result->str();
    } else {
        static_assert(std::is_same_v<T, std::vector<std::string>>);
        std::string joined;
        for (const auto& entry : *result) joined += (joined.empty() ? "" : ",") + entry;
        return joined;
    }
}

}  // namespace quillet::test
