// Every node that parses writes a text that parses back to the same node.

#include <cstdint>
#include <string_view>

#include <quillet/forward_node.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto node = quillet::ForwardNode::parse(text);
    if (!node) {
        if (!node.error().is<quillet::HdcError::Protocol>()) __builtin_trap();
        return 0;
    }
    auto again = quillet::ForwardNode::parse(node->to_string());
    if (!again || !(*again == *node)) __builtin_trap();
    return 0;
}
