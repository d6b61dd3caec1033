// The status line's text and the diagnosis of what the DAW feeds.
#include "plugin/StatusLine.h"

#include <gtest/gtest.h>

namespace
{
// The diagnosis is compared with these texts as a whole, so a changed word there has to be changed
// here too. A name ending in Fl is the answer to the same reading when the host is FL Studio.
const char* const noSound = "The DAW plays, but no sound reaches this plugin: it sits on a track the vocal is not sent to";
const char* const noSoundFl = "FL Studio plays, but no sound reaches this insert: in the vocal clip's channel settings "
                              "set Mixer track to this insert";
const char* const notSaidPlaying = "Sound comes in, but the DAW does not say it plays: play from the DAW's transport";
const char* const notSaidPlayingFl =
    "Sound comes in, but FL Studio does not say it plays: play the song from the transport in SONG mode";
// Has no FL Studio twin: the case without a position expects this text for both hosts.
const char* const noPlace = "Sound comes in, but the DAW gives no place on its timeline: nothing can be kept";
const char* const noAudio = "The DAW sends this plugin no audio yet: play the track (or select it)";
const char* const noAudioFl = "FL Studio sends this plugin no audio: is its mixer insert on (not bypassed)?";
} // namespace

// Each case changes a few fields of one healthy reading. Limits are tested from both sides where a
// neighbouring case differs by one sample or one millisecond.
TEST(StatusLine, DawFeedDiagnosis)
{
    // Large enough that the biggest offset below, 20000 ms, cannot wrap the unsigned subtraction.
    // As a const integer with a constant initialiser it can be read in the lambdas without a
    // capture.
    const uint32_t now = 100000;
    // Blocks are coming, the DAW says it plays, with a position, and there is sound.
    FeedReading base;
    base.listening = true;
    base.blocks = 50;
    base.lastBlockMs = now - 10;
    base.lastSaidPlayingMs = now - 10;
    base.lastPositionMs = now - 10;
    base.playingSinceMs = now - 3000;
    base.lastSoundMs = now - 10;
    base.heardStart = 0;
    // 144000 samples at 48000 Hz are 3 s heard, below the 5 s at which missing sound is reported.
    base.heardEnd = 48000 * 3;
    base.rate = 48000.0;

    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table must stay without captures to
        // convert to it.
        void (*change)(FeedReading&);
        const char* text;
        const char* fl;
    };
    const Case cases[] = {
        { "all well", [](FeedReading&) {}, "", "" },
        { "5 s heard without sound",
          [](FeedReading& f) {
              f.lastSoundMs = 0;
              // 240000 samples / 48000 Hz is exactly 5 s, which already counts. The next case is
              // one sample shorter and stays quiet.
              f.heardEnd = 48000 * 5;
          },
          noSound, noSoundFl },
        { "4.99 s heard without sound, playing 3 s",
          [](FeedReading& f) {
              f.lastSoundMs = 0;
              f.heardEnd = 48000 * 5 - 1;
          },
          "", "" },
        { "playing 10 s without sound",
          [](FeedReading& f) {
              f.lastSoundMs = 0;
              // With nothing heard, only the 10 s of playing can bring the text.
              f.heardStart = -1;
              f.playingSinceMs = now - 10000;
          },
          noSound, noSoundFl },
        { "playing 10 s, the last sound before the run, no result",
          [](FeedReading& f) {
              // This sound came 10 s before the run began, so it does not count as sound in the
              // run.
              f.lastSoundMs = now - 20000;
              f.playingSinceMs = now - 10000;
          },
          noSound, noSoundFl },
        { "playing 10 s, sound during the run",
          [](FeedReading& f) { f.playingSinceMs = now - 10000; }, "", "" },
        { "sound, not said playing, a position",
          [](FeedReading& f) {
              // The DAW's word holds up to and including 3000 ms. 3001 ms is just too old, and the
              // later case with 3000 ms gives no text.
              f.lastSaidPlayingMs = now - 3001;
          },
          notSaidPlaying, notSaidPlayingFl },
        { "sound 2000 ms ago, not said playing",
          [](FeedReading& f) {
              f.lastSaidPlayingMs = now - 3001;
              // Sound 2000 ms old still counts as coming in; at 2001 ms, in the next case, it does
              // not, and the hint goes away.
              f.lastSoundMs = now - 2000;
          },
          notSaidPlaying, notSaidPlayingFl },
        { "sound 2001 ms ago, not said playing",
          [](FeedReading& f) {
              f.lastSaidPlayingMs = now - 3001;
              f.lastSoundMs = now - 2001;
          },
          "", "" },
        { "sound, said playing 3000 ms ago",
          [](FeedReading& f) {
              f.lastSaidPlayingMs = now - 3000;
          },
          "", "" },
        { "sound, never said playing, no position",
          [](FeedReading& f) {
              f.lastSaidPlayingMs = 0;
              // Playing was not said either, yet the missing position decides which text is given.
              f.lastPositionMs = now - 1001;
          },
          noPlace, noPlace },
        { "sound, not said playing, but a transcription exists",
          [](FeedReading& f) {
              f.lastSaidPlayingMs = 0;
              // An existing result silences the hint, though playing was never said.
              f.hasResult = true;
          },
          "", "" },
        { "no blocks for 1.5 s",
          [](FeedReading& f) { f.lastBlockMs = now - 1501; }, noAudio, noAudioFl },
        { "no blocks, a result and sound",
          [](FeedReading& f) {
              f.lastBlockMs = now - 1501;
              f.hasResult = true;
          },
          "", "" },
        { "no blocks ever", [](FeedReading& f) { f.blocks = 0; }, noAudio, noAudioFl },
        { "not listening",
          [](FeedReading& f) {
              // No blocks alone would give the no-audio text, as in the case above, so the empty
              // answer shows that not listening takes precedence. The file mode and ARA cases work
              // the same way.
              f.blocks = 0;
              f.listening = false;
          },
          "", "" },
        { "file mode",
          [](FeedReading& f) {
              f.blocks = 0;
              f.fileMode = true;
          },
          "", "" },
        { "an ARA take",
          [](FeedReading& f) {
              f.blocks = 0;
              f.takeComposed = true;
          },
          "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that no change leaks into the next one.
        FeedReading f = base;
        c.change(f);
        EXPECT_EQ(dawFeedDiagnosis(f, now, HostKind::other), juce::String(c.text));
        EXPECT_EQ(dawFeedDiagnosis(f, now, HostKind::flStudio), juce::String(c.fl));
    }
}

// One reading is built up through three calls: bare, with harmony voices but no mix, then with a
// mix. Later expectations rely on the fields set earlier.
TEST(StatusLine, Text)
{
    StatusReading r;
    r.blocks = 120;
    r.offlineBlocks = 2;
    r.saidPlayingBlocks = 100;
    r.lowestTimelineStart = 48000;
    r.highestTimelineEnd = 48000 * 3;
    r.heardStart = 48000;
    r.heardEnd = 48000 * 3;
    r.rate = 48000.0;
    r.listening = true;
    r.inputChannels = 2;
    const std::vector<HarmonyVoice> none;
    // The reading holds only a pointer, so the vector must outlive the calls. An empty list leaves
    // the harmonies part out of the line.
    r.voices = &none;
    // Silent input: both peaks at the floor.
    EXPECT_EQ(statusLine(r, {}), "blocks: 120 (offline 2, said playing 100), timeline 1.00..3.00 s, heard 1.00..3.00 s, "
                                 "listening 1, input peak -140.0 dBFS, kept peak -140.0 dBFS, 2 in, match 1.00 at +0.00 "
                                 "ms, level +0.0 dB");

    // Peaks are linear and printed in dB: 20 * log10(0.5) is about -6.0, and 1.0 gives 0.0.
    r.inputPeak = 0.5f;
    r.keptPeak = 1.0f;
    r.match = { 0.42, -1.5, 0.5, true };
    std::vector<HarmonyVoice> voices(3);
    voices[0].interval = 6;
    voices[0].solo = true;
    voices[1].interval = -6;
    voices[1].mute = true;
    voices[2].interval = -7;
    r.voices = &voices;
    r.harmoniesSettled = false;
    // The part shared by the next two expectations; only what follows the harmony counts differs.
    const auto head = juce::String("blocks: 120 (offline 2, said playing 100), timeline 1.00..3.00 s, heard 1.00..3.00 "
                                   "s, listening 1, input peak -6.0 dBFS, kept peak 0.0 dBFS, 2 in, match 0.42 at -1.50 "
                                   "ms, level -6.0 dB (does not match the take: edits off), harmonies 3 (settled 0, "
                                   "bypass 0)");
    // Without a mix the harmonies end in "none playing", and the hint follows after a bar.
    EXPECT_EQ(statusLine(r, "The DAW sends this plugin no audio yet: play the track (or select it)"),
              head + " none playing | The DAW sends this plugin no audio yet: play the track (or select it)");

    auto mix = std::make_shared<HarmonyMix>();
    mix->solo = true;
    auto render = std::make_shared<Retuned>();
    render->sampleRate = 48000.0;
    render->pieces.resize(7);
    HarmonyMix::Voice playing;
    playing.render = render;
    playing.gain = 0.5f;
    playing.spans = { { 0, 10 }, { 20, 30 } };
    playing.delaySamples = 12;
    // Without a render the line shows rate 0 and -1 pieces, so it cannot be taken for a render
    // with no pieces.
    HarmonyMix::Voice silent;
    // One more than the three harmony voices: the fourth has no entry to take its name from and is
    // printed as Double, the name of interval 0.
    mix->voices = { playing, silent, silent, silent };
    r.mix = mix;
    r.harmoniesBypass = true;
    EXPECT_EQ(statusLine(r, {}), head.replace("bypass 0", "bypass 1") +
                                     " solo [Above solo gain 0.50 rt yes rate 48000/48000 pieces 7 spans 2 delay 12]"
                                     " [Below muted gain 0.00 rt NO rate 0/48000 pieces -1 spans 0 delay 0]"
                                     " [Octave below gain 0.00 rt NO rate 0/48000 pieces -1 spans 0 delay 0]"
                                     " [Double gain 0.00 rt NO rate 0/48000 pieces -1 spans 0 delay 0]");
}

TEST(StatusLine, IntervalNames)
{
    // Intervals count steps from 0, so 2 is a 3rd and 5 a 6th. Values without a name of their own,
    // such as 6, -8 and 9, fall back to Above or Below.
    const std::pair<int, const char*> names[] = { { -8, "Below" },       { -7, "Octave below" }, { -6, "Below" },
                                                  { -5, "6th below" },   { -1, "2nd below" },    { 0, "Double" },
                                                  { 2, "3rd above" },    { 5, "6th above" },     { 6, "Above" },
                                                  { 7, "Octave above" }, { 9, "Above" } };
    for (const auto& [interval, name] : names)
        EXPECT_EQ(intervalName(interval), juce::String(name)) << interval;
}
