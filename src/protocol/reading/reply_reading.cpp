/*
 * Default handlers for reads a reading never asks for: reaching either one throws InternalFault.
 */
#include "protocol/reading/reply_reading.hpp"

#include <quillet/internal_fault.hpp>

namespace quillet {

Action ReplyReading::on_raw(std::string_view) { throw InternalFault("a raw packet that was not asked for"); }

Action ReplyReading::on_deadline() { throw InternalFault("a deadline that was not asked for"); }

}  // namespace quillet
