/*
 * Parses the text form of a forward end point into a ForwardNode and writes it back. parse tries
 * each prefix in a fixed order, and the first one that matches decides the kind. Numeric kinds go
 * through parse_number, named kinds keep the rest as it is, and ark splits its rest in parse_ark.
 * to_string visits the held kind with TextForm, so numbers print in normal form: "tcp:+0080"
 * parses and prints back as "tcp:80".
 */
#include <quillet/forward_node.hpp>

#include <limits>
#include <optional>

namespace quillet {

namespace {

// Unsigned decimal: one optional leading '+', then digits only; leading zeros allowed.
template <class T> std::optional<T> parse_number(std::string_view text) {
    // Only one '+' is dropped: "+" alone leaves nothing and fails, and "++1" fails on its second
    // '+'.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so an overlong number fails before the 64-bit accumulator can
        // overflow; for uint16_t, "65535" passes and "65536" fails on its last digit.
        if (value > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(value);
}

HdcError refused(std::string_view what, std::string_view text) {
    return HdcError::protocol(std::string(what) + std::string(text));
}

Result<ForwardNode> parse_ark(std::string_view rest) {
    std::string_view pieces[3];
    std::size_t count = 0, from = 0;
    for (;;) {
        std::size_t at = rest.find('@', from);
        // Checked before a piece is stored, so a fourth piece fails here: "1@2@d@x" stores "1",
        // "2" and "d", then fails on reaching "x".
        if (count == 3) return fail(refused("Invalid ark format: expected pid@tid@debugger, got ", rest));
        pieces[count++] = rest.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    // Fewer than three pieces fails, as "1@2" does. Empty pieces are kept, so "1@2@" passes with
    // an empty debugger.
    if (count != 3) return fail(refused("Invalid ark format: expected pid@tid@debugger, got ", rest));
    auto pid = parse_number<std::uint32_t>(pieces[0]);
    if (!pid) return fail(refused("Invalid pid in ark: ", pieces[0]));
    auto tid = parse_number<std::uint32_t>(pieces[1]);
    if (!tid) return fail(refused("Invalid tid in ark: ", pieces[1]));
    return ForwardNode(ForwardNode::Ark{*pid, *tid, std::string(pieces[2])});
}

}  // namespace

Result<ForwardNode> ForwardNode::parse(std::string_view text) {
    // Returns the text after a matching prefix, which may be empty, or nullopt when the prefix
    // does not match.
    auto rest_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!text.starts_with(prefix)) return std::nullopt;
        return text.substr(prefix.size());
    };
    // Text shorter than four bytes fails before any prefix is tested; "dev:" is exactly four bytes
    // and yields a Dev with an empty name.
    if (text.size() < 4) return fail(refused("Invalid forward node format: ", text));
    if (auto rest = rest_after("tcp:")) {
        auto port = parse_number<std::uint16_t>(*rest);
        if (!port) return fail(refused("Invalid TCP port: ", *rest));
        return ForwardNode(Tcp{*port});
    }
    // Named kinds accept any rest, including an empty one or one holding blanks.
    if (auto rest = rest_after("localfilesystem:")) return ForwardNode(LocalFilesystem{std::string(*rest)});
    if (auto rest = rest_after("localreserved:")) return ForwardNode(LocalReserved{std::string(*rest)});
    if (auto rest = rest_after("localabstract:")) return ForwardNode(LocalAbstract{std::string(*rest)});
    if (auto rest = rest_after("dev:")) return ForwardNode(Dev{std::string(*rest)});
    if (auto rest = rest_after("jdwp:")) {
        auto pid = parse_number<std::uint32_t>(*rest);
        if (!pid) return fail(refused("Invalid JDWP pid: ", *rest));
        return ForwardNode(Jdwp{*pid});
    }
    // Ark errors come from parse_ark and quote the failing piece or the rest after "ark:", not the
    // whole text.
    if (auto rest = rest_after("ark:")) return parse_ark(*rest);
    return fail(refused("Invalid forward node format: ", text));
}

namespace {

struct TextForm {
    // Holds one overload per kind of the variant. std::visit will not compile if a kind has no
    // overload, so a new kind needs its text form here.
    std::string operator()(const ForwardNode::Tcp& n) const { return "tcp:" + std::to_string(n.port); }
    std::string operator()(const ForwardNode::LocalFilesystem& n) const { return "localfilesystem:" + n.name; }
    std::string operator()(const ForwardNode::LocalReserved& n) const { return "localreserved:" + n.name; }
    std::string operator()(const ForwardNode::LocalAbstract& n) const { return "localabstract:" + n.name; }
    std::string operator()(const ForwardNode::Dev& n) const { return "dev:" + n.name; }
    std::string operator()(const ForwardNode::Jdwp& n) const { return "jdwp:" + std::to_string(n.pid); }
    std::string operator()(const ForwardNode::Ark& n) const {
        // Joins the parts with '@' in the order parse_ark reads them: pid 12, tid 34 and debugger
        // "d" give "ark:12@34@d".
        return "ark:" + std::to_string(n.pid) + "@" + std::to_string(n.tid) + "@" + n.debugger;
    }
};

}  // namespace

std::string ForwardNode::to_string() const { return std::visit(TextForm{}, kind_); }

}  // namespace quillet
