#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/*
    The take carried inside a project state as a FLAC stream, so a project
    opened on another computer (or after the take cache was cleared) still has
    the audio its edits apply to.

    Encoding: 24-bit FLAC, the bytes JUCE's FLAC writer makes, mono or stereo
    at the take's rate; a take longer than a few seconds is encoded, and
    decoded, in runs of frames on the cores there are (project/FlacRuns.h).
    A take louder than 0.999 is divided by peak / 0.999 before it
    is encoded and the stream carries that scale, so nothing clips; a reader
    multiplies the decoded samples by it. Samples that are not finite numbers
    are encoded as 0 (the peak ignores them too).

    Encoding a long take is the costly part of a save (about 1.2 s of
    processor time for ten minutes of stereo), so the processor keeps one EmbeddedTakeCache:
    a save of an unchanged take (the same sample buffers, compared by
    identity, at the same rate) reuses the last encoding, and the processor
    hands each take to it as the take completes, to be encoded on the cache's
    own worker thread before anyone saves.
*/

/** The take that a project state brought along, decoded. Immutable once made;
    the processor holds it through a shared pointer until the take upkeep
    installs it. */
struct Embedded
{
    std::vector<float> channel0; ///< the take's first channel (its mid signal), scale applied
    std::vector<float> channel1; ///< the second channel; empty for a mono take
    double sampleRate = 0.0;     ///< Hz
    /** The FLAC stream as read (never null), passed on unchanged by the next
        save; shared, never copied, by whatever keeps it further. */
    std::shared_ptr<const juce::MemoryBlock> flac;
    float scale = 1.0f;          ///< what the decoded samples were multiplied by (1 to 1,000,000)
    /** Damage found in the stream: stretches of it that failed their
        checksums, and the samples they held (silence here). 0 = sound. */
    int damagedStretches = 0;
    int64_t lostSamples = 0;      ///< per channel
    int64_t firstLostSample = -1; ///< where the first lost stretch begins; -1 none
    /** The stream was cut off (its state ended inside it) and the take is
        silence from this sample on, to the length the stream's header
        gives; -1 when it was not. Counted in the damage above too. */
    int64_t cutFrom = -1;
};

/** The take to embed, as the processor holds it: shared immutable buffers. */
struct TakeAudio
{
    std::shared_ptr<const std::vector<float>> channel0; ///< mid signal; null or empty = no take
    std::shared_ptr<const std::vector<float>> channel1; ///< side signal, may be null
    double sampleRate = 0.0;                            ///< Hz
};

/** One FLAC encoding of a take and its scale. */
struct EncodedTake
{
    std::shared_ptr<const juce::MemoryBlock> flac; ///< null or empty: the take could not be encoded
    float scale = 1.0f;
};

/** Encodes `take` (mono, or stereo when channel1 is as long as channel0).
    Empty bytes when the FLAC writer cannot be made for it (for example a
    sample rate FLAC cannot store). When `cancel` is given and becomes true,
    stops between chunks and returns null bytes. [[ any_thread ]] */
EncodedTake encodeTake(const TakeAudio& take, const std::atomic<bool>* cancel = nullptr);

/** Decodes an embedded FLAC stream. Null unless the stream decodes to 1 or 2
    channels of at least one sample at a rate 0 < r < 1,000,000, no longer
    than 10,860 s, and lasting within 0.5 s of `takeLengthSeconds`. The
    samples are multiplied by `scale` when it is not 1.

    The stream comes from a project file, so its frames are checked first
    (project/FlacFrames.h): only frames whose checksums hold are decoded,
    each at the place its header gives; what damaged frames held is silence,
    counted in the result, and never the rest of the take. The length is
    the one the sound frames bear out, not the one the header claims, and
    the samples grow as frames decode: a damaged header never reserves more
    than the bytes present can hold. An allocation failure gives null; the
    function never throws. The frames decode in runs on the cores there
    are, each straight into its place in the channels, and the stream kept
    for the next save is copied on a thread of its own when it is 16 MB or
    more, beside the decoding; every thread is joined before the call
    returns, whatever it returns.

    `cutOff` says the stream's bytes end where its state was cut short:
    then the sound frames before the cut are the take's start and the rest,
    to the length the header claims (or else the take's length), is
    silence, `cutFrom` on. That length is believed only within 0.5 s of the
    take's and no more than 16 times the samples the frames held (or 64 Mi
    samples), so a crafted header cannot make the reader allocate far
    beyond what the state held. [[ any_thread ]] */
std::shared_ptr<const Embedded> decodeEmbeddedTake(const void* flac, size_t size, float scale,
                                                   double takeLengthSeconds, bool cutOff = false);

/** A decoded take's channels, to be owned by whoever installs the take. */
struct TakeChannels
{
    std::vector<float> channel0;
    std::vector<float> channel1; ///< empty for a mono take
};

/** The channels of `take`: moved out of it when the caller held the last
    reference to it (nobody else can see it then, and it goes with this
    call), else copied. A reopened long take is installed without a second
    copy of its hundreds of megabytes this way. [[ any_thread ]] */
TakeChannels channelsOf(std::shared_ptr<const Embedded> take);

/*
    The last encoding of the processor's take, reused while the take's buffers
    and rate stay the same, and a worker thread that encodes a completed take
    ahead of the save that will want it.

    A save never copies a half-made encoding and never writes less than the
    whole take: a save of the take the worker is encoding waits for the
    worker's result (it does not start a second encoding); a save of any
    other take encodes it itself, one such save at a time, so two saves
    racing each other encode once.

    Threads: every method is [[ any_thread ]] (a host may save from any
    thread); the worker ("embedded take encoder") is started by the first
    prepare() and stopped, its encoding abandoned, by the destructor.
*/
class EmbeddedTakeCache
{
public:
    EmbeddedTakeCache() = default;
    /** Abandons the worker's encoding between two chunks and joins it. */
    ~EmbeddedTakeCache();

    /** Queues `take` for the worker, to be encoded while nobody waits for
        it. Nothing is queued for an empty take or the one already cached or
        being encoded; a newer take replaces one still queued. Never waits
        for an encoding. */
    void prepare(const TakeAudio& take);

    /** The encoding of `take`: the cached one when it was made from the same
        buffers (by identity) and rate, else a new one that replaces it. When
        no writer could be made the cache keeps empty bytes for that take, so
        it is not tried again until the take changes. */
    EncodedTake encode(const TakeAudio& take);

    /** Takes `stream` as the encoding of `take`, whose buffers hold what the
        stream decodes to (a restored take, installed as decoded): a save of
        that take passes the stream on as it came instead of encoding the
        take again. Not counted as an encoding. */
    void adopt(const TakeAudio& take, const EncodedTake& stream);

    /** How many encodings were made so far (the worker's and the saves'). */
    int encodings() const;

private:
    /** Which take an encoding belongs to: its buffers, by identity, and rate. */
    struct Key
    {
        std::shared_ptr<const std::vector<float>> channel0;
        std::shared_ptr<const std::vector<float>> channel1; ///< null unless used (as long as channel0)
        double sampleRate = 0.0;

        static Key of(const TakeAudio& take);
        bool operator==(const Key& other) const;
    };

    void work();
    void store(const Key& key, const EncodedTake& fresh); // embedMutex held

    mutable std::mutex embedMutex;
    std::condition_variable encoded; ///< an encoding ended (embedMutex)
    std::mutex saveMutex;            ///< held by a save that encodes itself
    std::optional<Key> cached;       ///< embedMutex: the take `last` was made from
    EncodedTake last;                ///< embedMutex
    std::optional<TakeAudio> queued; ///< embedMutex: the next take for the worker
    std::optional<Key> working;      ///< embedMutex: the take the worker encodes now
    bool stopping = false;           ///< embedMutex
    std::atomic<bool> abandon { false };
    std::thread worker; ///< started by the first prepare()
    int made = 0;       ///< embedMutex
};
