/*
 * Adapts the reply-text helpers to the one-reply rule signature; neither rule can fail.
 */
#include "protocol/reading/devices_reading.hpp"

#include "protocol/reply_text.hpp"

namespace quillet {

Result<std::vector<std::string>> list_targets_reply(TextBuffer reply) { return device_lines(reply.view()); }

Result<TextBuffer> wait_for_device_reply(TextBuffer reply) { return TextBuffer(waited_device(reply.view())); }

}  // namespace quillet
