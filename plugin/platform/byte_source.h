// Where the bytes of a request body come from when they are not all in memory:
// a document encoded as it is read, handed out piece by piece as the network
// takes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    /// How many bytes the source gives in all; known before the first read.
    virtual std::uint64_t size() const = 0;
    /// Writes the next bytes, at most `room` of them, to `buffer` and returns how
    /// many it wrote: more than none whenever `room` is and bytes are left. May
    /// throw: whoever reads the source stops and lets the exception through
    /// unchanged.
    virtual std::size_t read(char* buffer, std::size_t room) = 0;
};

} // namespace platform
