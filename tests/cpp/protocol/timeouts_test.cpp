/*
 * Checks that timeout_of gives each name its default, such as 100 ms for the shell probe against
 * 5000 for shell idle. seams::set_timeout overrides only the name given: with ShellProbe at 7 ms
 * every other name keeps its default, and setting 0 brings back 100 ms.
 */
#include "protocol/timeouts.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Timeouts, EachNameHasItsDurationAndTheSeamReplacesOneAtATime) {
    const std::pair<TimeoutName, milliseconds> cases[] = {
        {TimeoutName::Connect, milliseconds(10'000)},     {TimeoutName::ShellIdle, milliseconds(5'000)},
        {TimeoutName::ShellProbe, milliseconds(100)},     {TimeoutName::HilogIdle, milliseconds(5'000)},
        {TimeoutName::InstallIdle, milliseconds(30'000)}, {TimeoutName::TransferIdle, milliseconds(60'000)},
    };
    for (const auto& [name, duration] : cases) {
        EXPECT_EQ(timeout_of(name), duration);
        seams::set_timeout(name, milliseconds(7));
        for (const auto& [other, real] : cases) EXPECT_EQ(timeout_of(other), other == name ? milliseconds(7) : real);
        seams::set_timeout(name, milliseconds(0));
        EXPECT_EQ(timeout_of(name), duration);
    }
}

}  // namespace
}  // namespace quillet
