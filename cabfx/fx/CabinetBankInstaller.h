#pragma once

#include <cstddef>

namespace ircab
{
class IrCabFilter;
}

/** Hands the cabinet bank to the cabinet filter when the product is built.

    Decodes the bytes of an inflated "VNCB" bank; on success the filter takes it (recomputing
    every microphone's blend and the output levels) and true is returned. On failure the decoder's
    reason goes to standard error and the filter keeps what it had (a filter without a bank stays
    silent-bypassed). Allocates. [message thread] */
bool installCabinetBank (ircab::IrCabFilter& filter, const void* bankBytes, std::size_t numBytes);

/** The same with embedded resource 3, inflated first. */
bool installEmbeddedCabinetBank (ircab::IrCabFilter& filter);
