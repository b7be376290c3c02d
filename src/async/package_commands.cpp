// install and uninstall.

#include <quillet/async_hdc_client.hpp>

#include "io/packet_stream.hpp"
#include "protocol/commands.hpp"

namespace quillet {

Task<Result<TextBuffer>> AsyncHdcClient::install(std::span<const std::string> packages, bool replace, bool shared,
                                                 TextBuffer output) {
    // Several replies may be collected into the caller's buffer, under INSTALL_READING's rules for
    // when the install is over.
    CollectReplies reading(INSTALL_READING, std::move(output));
    co_await request(install_command(packages, replace, shared), reading);
    co_return std::move(reading).result();
}

Task<Result<TextBuffer>> AsyncHdcClient::uninstall(std::string_view package, bool keep_data, bool shared) {
    // uninstall takes no output buffer. It reads a single reply and returns it unchanged through
    // reply_as_is.
    ReadOneReply<TextBuffer> reading(&reply_as_is);
    co_await request(uninstall_command(package, keep_data, shared), reading);
    co_return std::move(reading).result();
}

}  // namespace quillet
