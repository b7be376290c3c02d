/*
 * Checks ForwardNode::parse against accepted and refused texts, and that to_string of each parsed
 * node parses back to an equal node. The accepted cases show that numbers may carry one leading
 * plus and leading zeros, which the written form drops. The refused cases pin the exact protocol
 * message, which names the field at fault and echoes its text.
 */
#include <quillet/forward_node.hpp>

#include <gtest/gtest.h>

namespace quillet {
namespace {

using F = ForwardNode;

// One accepted case: the input text, the node it must parse to, and the form to_string must write.
struct Parsed {
    const char* text;
    ForwardNode node;
    const char* written;
};

TEST(ForwardNodeParse, AcceptedTextsAndTheirTextForm) {
    const Parsed cases[] = {
        {"tcp:0", F::Tcp{0}, "tcp:0"},
        {"tcp:65535", F::Tcp{65535}, "tcp:65535"},
        {"tcp:+80", F::Tcp{80}, "tcp:80"},
        {"tcp:0000000000080", F::Tcp{80}, "tcp:80"},
        {"tcp:+0080", F::Tcp{80}, "tcp:80"},
        {"dev:", F::Dev{""}, "dev:"},
        {"dev:/dev/x", F::Dev{"/dev/x"}, "dev:/dev/x"},
        {"localfilesystem:", F::LocalFilesystem{""}, "localfilesystem:"},
        {"localreserved:r", F::LocalReserved{"r"}, "localreserved:r"},
        {"localabstract:a b", F::LocalAbstract{"a b"}, "localabstract:a b"},
        {"jdwp:4294967295", F::Jdwp{4294967295u}, "jdwp:4294967295"},
        {"ark:1@2@", F::Ark{1, 2, ""}, "ark:1@2@"},
        {"ark:007@+1@x", F::Ark{7, 1, "x"}, "ark:7@1@x"},
    };
    // Each case is parsed, compared, written and parsed again; the round trip shows the written
    // form is itself accepted.
    for (const auto& c : cases) {
        auto node = ForwardNode::parse(c.text);
        ASSERT_TRUE(node) << c.text << ": " << node.error().to_string();
        EXPECT_EQ(*node, c.node) << c.text;
        EXPECT_EQ(node->to_string(), c.written);
        auto again = ForwardNode::parse(node->to_string());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *node) << "round trip of " << c.text;
    }
}

// Prefixes match case-sensitively, and TCP ports stop at 65535 and JDWP pids at 4294967295. No
// sign other than one plus is allowed, nor blanks or a hex prefix. Ark needs exactly three
// @-separated parts, with the pid checked before the tid.
TEST(ForwardNodeParse, RefusedTextsGiveTheirMessage) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Invalid forward node format: "},
        {"tcp", "Invalid forward node format: tcp"},
        {"tcp:", "Invalid TCP port: "},
        {"tcp:65536", "Invalid TCP port: 65536"},
        {"tcp:+", "Invalid TCP port: +"},
        {"tcp:++80", "Invalid TCP port: ++80"},
        {"tcp:-0", "Invalid TCP port: -0"},
        {"tcp:80 ", "Invalid TCP port: 80 "},
        {"tcp: 80", "Invalid TCP port:  80"},
        {"tcp:0x50", "Invalid TCP port: 0x50"},
        {"TCP:80", "Invalid forward node format: TCP:80"},
        {"Tcp:80", "Invalid forward node format: Tcp:80"},
        {"localfilesystem", "Invalid forward node format: localfilesystem"},
        {"jdwp", "Invalid forward node format: jdwp"},
        {"jdwp:", "Invalid JDWP pid: "},
        {"jdwp:4294967296", "Invalid JDWP pid: 4294967296"},
        {"ark:", "Invalid ark format: expected pid@tid@debugger, got "},
        {"ark:1@2", "Invalid ark format: expected pid@tid@debugger, got 1@2"},
        {"ark:1@2@a@b", "Invalid ark format: expected pid@tid@debugger, got 1@2@a@b"},
        {"ark:@@", "Invalid pid in ark: "},
        {"ark:x@y@z", "Invalid pid in ark: x"},
        {"ark:1@y@z", "Invalid tid in ark: y"},
        {"udp:80", "Invalid forward node format: udp:80"},
    };
    for (const auto& [text, message] : cases) {
        auto node = ForwardNode::parse(text);
        ASSERT_FALSE(node) << text;
        // Every refusal is a Protocol error, so only its message is compared.
        ASSERT_TRUE(node.error().is<HdcError::Protocol>());
        EXPECT_EQ(node.error().as<HdcError::Protocol>().message, message) << text;
    }
}

}  // namespace
}  // namespace quillet
