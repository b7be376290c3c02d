/*
 * Holds one port-mapping end point as a variant of seven kinds, each a small struct with defaulted
 * equality. Two nodes are therefore equal only when they hold the same kind with equal fields.
 * parse turns text into a node and reports failure as HdcError; to_string gives the text back.
 */
#pragma once
// One end point of a port mapping, in the text forms the server's fport and rport take.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <quillet/hdc_error.hpp>

namespace quillet {

class ForwardNode {
public:
    struct Tcp {
        std::uint16_t port;
        friend bool operator==(const Tcp&, const Tcp&) = default;
    };
    struct LocalFilesystem {
        std::string name;
        friend bool operator==(const LocalFilesystem&, const LocalFilesystem&) = default;
    };
    struct LocalReserved {
        std::string name;
        friend bool operator==(const LocalReserved&, const LocalReserved&) = default;
    };
    struct LocalAbstract {
        std::string name;
        friend bool operator==(const LocalAbstract&, const LocalAbstract&) = default;
    };
    struct Dev {
        std::string name;
        friend bool operator==(const Dev&, const Dev&) = default;
    };
    struct Jdwp {
        std::uint32_t pid;
        friend bool operator==(const Jdwp&, const Jdwp&) = default;
    };
    struct Ark {
        std::uint32_t pid;
        std::uint32_t tid;
        std::string debugger;
        friend bool operator==(const Ark&, const Ark&) = default;
    };
    using Kind = std::variant<Tcp, LocalFilesystem, LocalReserved, LocalAbstract, Dev, Jdwp, Ark>;

    // Implicit from anything the variant accepts, so Tcp{8080} can be passed where a ForwardNode
    // is expected. The requires clause keeps ForwardNode arguments away from this template, so
    // copies and moves use the implicit constructors instead of trying to wrap a node in a node.
    template <class K>
        requires(!std::is_same_v<std::remove_cvref_t<K>, ForwardNode> && std::is_constructible_v<Kind, K>)
    ForwardNode(K&& kind) : kind_(std::forward<K>(kind)) {}

    [[nodiscard]] static Result<ForwardNode> parse(std::string_view text);
    std::string to_string() const;

    const Kind& kind() const { return kind_; }
    friend bool operator==(const ForwardNode&, const ForwardNode&) = default;

private:
    Kind kind_;
};

}  // namespace quillet
