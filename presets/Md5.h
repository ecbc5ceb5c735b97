#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cmn
{
/** The MD5 digest (RFC 1321) of a byte block. Used for preset uids, where it is an identifier,
    not a security measure. */
std::array<std::uint8_t, 16> md5Digest (const void* data, std::size_t numBytes) noexcept;
} // namespace cmn
