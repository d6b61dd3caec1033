#pragma once

#include <cstdint>

/*
    What a content update of an audio source touched. The host sends one
    with every content-change notice; each bit says that one kind of content
    remains unchanged, and the lowest bit is the samples': a notice with it
    set changed names, notes or other analysis data, not the audio itself.

    A plain value; [[ any_thread ]].
*/
class ARAContentUpdateScopes
{
public:
    /** The bit of "the samples remain unchanged" (the lowest). */
    static constexpr uint32_t samplesRemainUnchanged = 1u << 0;
    /** Bits of the other kinds of content (notes, tempo, key, ...). */
    static constexpr uint32_t otherContentRemainsUnchanged = ~samplesRemainUnchanged;

    constexpr explicit ARAContentUpdateScopes(uint32_t flags) noexcept : flags(flags) {}

    /** Everything may have changed, the samples too. */
    static constexpr ARAContentUpdateScopes everythingIsAffected() noexcept { return ARAContentUpdateScopes(0u); }
    /** Only the samples changed. */
    static constexpr ARAContentUpdateScopes samplesAreAffected() noexcept
    {
        return ARAContentUpdateScopes(otherContentRemainsUnchanged);
    }
    /** Something other than the samples changed. */
    static constexpr ARAContentUpdateScopes samplesRemainAsTheyWere() noexcept
    {
        return ARAContentUpdateScopes(samplesRemainUnchanged);
    }

    /** The samples may have changed: whatever was read of them is stale. */
    constexpr bool affectSamples() const noexcept { return (flags & samplesRemainUnchanged) == 0; }
    constexpr uint32_t getFlags() const noexcept { return flags; }

private:
    uint32_t flags;
};
