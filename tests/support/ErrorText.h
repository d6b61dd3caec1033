#pragma once

// The message of the error a call reports, for tests of a function's error
// texts.

#include <stdexcept>
#include <string>

namespace svtest
{

/** The what() of the std::runtime_error `call` throws, or "no error" when it
    returns. Other exceptions pass through. */
template <typename Call>
std::string runtimeErrorText(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& e)
    {
        return std::string(e.what());
    }
    return std::string("no error");
}

} // namespace svtest
