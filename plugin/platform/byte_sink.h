// Where a stream of bytes goes, piece by piece as it is produced: an answer body
// as the network delivers it, a decoded document as its text arrives.
#pragma once

#include <string_view>

namespace platform {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    /// Takes the next bytes of the stream; the view is valid only during the
    /// call. May throw: whoever feeds the sink stops and lets the exception
    /// through unchanged.
    virtual void write(std::string_view bytes) = 0;
};

} // namespace platform
