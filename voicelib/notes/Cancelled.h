#pragma once

// The exception a caller throws from a progress callback or poll to abandon a
// call of the voice library. It derives from std::exception, not from
// std::runtime_error, so that a handler for the library's own errors never
// mistakes a cancellation for a failure. The library lets it pass unchanged.

#include <exception>

namespace voice
{

struct Cancelled : std::exception
{
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace voice
