// No JUCE here: bytes by rule.
#include <string>
const std::string length = "\xcb\x90";
