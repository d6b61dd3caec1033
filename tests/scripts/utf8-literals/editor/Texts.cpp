// The UTF-8 check's own sample: which literals it lets through and which not.
#include <juce_core/juce_core.h>
#include <string>

// "Ä comment is no literal"
juce::String wrapped() { return juce::String::fromUTF8("Ctrl+\xe2\x88\x92"); }
juce::String pointer() { return juce::String(juce::CharPointer_UTF8("\xc2\xb7")); }
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}
juce::String helped() { return utf8("measuring\xe2\x80\xa6"); }
juce::String chosen(bool a) { return juce::String::fromUTF8(a ? "\xe2\x86\x91" : "\xe2\x86\x93"); }
std::string bytes()
{
    return "\xc3\xa9t\xc3\xa9";
}
juce::String plain() { return "ascii only"; }
juce::String latin() { return juce::String(" \xc2\xb7 released "); }
juce::String typed() { return "é"; }
juce::String joined() { return juce::String::fromUTF8("a" "\xc2\xb7"); }
juce::String joinedBare() { return juce::String("a" "\xc2\xb7"); }
