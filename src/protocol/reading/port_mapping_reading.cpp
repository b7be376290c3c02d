/*
 * Judges an fport rm reply by its prefix alone; a failing reply becomes the error's message.
 */
#include "protocol/reading/port_mapping_reading.hpp"

#include <string>

namespace quillet {

Result<TextBuffer> fport_remove_reply(TextBuffer reply) {
    if (reply.view().starts_with(FAIL_PREFIX)) return fail(HdcError::protocol(reply.str()));
    return reply;
}

}  // namespace quillet
