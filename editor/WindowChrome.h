#pragma once

#include "model/AnalysisResult.h"
#include "project/BarGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <memory>
#include <vector>

/*
    What the window paints itself, around its components: the header band
    (title, the take's name and facts, the find box's frame and match count,
    the status text with its progress bars) and the status line at the very
    bottom (the tempo, and the time, bar and pitch under the mouse in the
    roll).

    Every decision is a plain function of values, so the places and texts
    are tested without painting: the status line is a list of text runs, each
    laid left to right (or right to left for the tempo) into what the runs
    before it left; the header's status area is a width computed from the
    title's and the find box's places.

    The header has room for its status text only at wide windows (at the
    first size, 1100 px, it shows the take block alone), yet a failure of the
    transcription ("Missing model: …", "Could not load the models: …",
    "Transcription failed: …") is the only word the user gets on why nothing
    happens. Such a failure is therefore also the first run of the status
    line, which spans the window at every width.

    Threads: [[ message_thread ]] (painting); the functions are pure.
*/

/** One text drawn in one font and colour into one area. */
struct TextRun
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
    juce::Rectangle<float> area;
    juce::Justification justification = juce::Justification::centredLeft;
    bool ellipsis = false;
};

/** The width a text takes in a font, as the runs measure it. */
float runTextWidth(const juce::Font& font, const juce::String& text);

/** Lays `text` at the left of `area` as a run (width min(text + 2, area)),
    then takes that width and min(what is left, `gap`) off the area's left.
    Adds nothing for an empty text or an area without width. */
void drawTextRun(juce::Rectangle<float>& area, std::vector<TextRun>& runs, const juce::String& text,
                 const juce::Font& font, juce::Colour colour, float gap);

/** The transcription's failure in `status`, when it is one, else empty. */
bool isTranscriptionFailure(const juce::String& status);

/** The take's name as the header shows it: the result's name up to its last
    "." unless it is "playback" (the captured audio), else the DAW track's
    name outside file mode, else in the app the opened file's name up to its
    last "." (a take not transcribed, say for want of a model, is still
    named), else empty. */
juce::String headerTakeName(const AnalysisResult* result, bool fileMode, const juce::String& dawTrackName,
                            const juce::String& openedFile = {});

/** The take's facts joined by "  ·  ": its key, tempo and meter, length and
    note count; empty without a result. */
juce::String headerTakeFacts(const AnalysisResult* result);

/** What the header draws, besides its fixed title. */
struct HeaderInput
{
    int width = 0, height = 0;
    std::shared_ptr<const AnalysisResult> held; ///< keeps `result` alive while the input is read
    const AnalysisResult* result = nullptr;
    bool fileMode = false;
    juce::String dawTrackName;
    juce::String openedFile;               ///< in the app, the opened file's name (with its extension); empty when none
    juce::String statusText;               ///< the window's status text
    bool busy = false;                     ///< the transcription is under way
    double progress = 0.0;                 ///< 0..1 while busy
    double wordsProgress = -1.0;           ///< 0..1 while the words are heard, else negative
    juce::Rectangle<int> edited, original; ///< the "Edited" and "Original" buttons
    bool editedEnabled = true;
    juce::Rectangle<int> find; ///< the find box
    bool findFocused = false;
    juce::String findText;
    int findMatches = 0;
    int findCurrent = 0;
    const juce::Drawable* wordmark = nullptr;
};

/** The header's status area as the header's widths leave it. */
struct HeaderStatus
{
    juce::String text;
    bool warning = false; ///< "Sounds like a mix, not a solo vocal"
    int need = 0;         ///< px the text wants
    int titleWidth = 0;   ///< T
    int s = 0;            ///< the unclamped status width
    int width = 0;        ///< S, 0..280
    int takeWidth = 0;    ///< B, the take block's width
    bool drawn = false;   ///< the status area is drawn
};

HeaderStatus headerStatus(const HeaderInput& in);

/** The find box's count: the current match and the matches ("2/5"), "0"
    when none; empty while nothing is searched. */
juce::String findCountText(const HeaderInput& in);

/** The header band, the bottom band's fill and rules, and the Edited /
    Original frame (everything but the status line). */
void paintHeader(juce::Graphics& g, const HeaderInput& in);

/** What the status line shows. */
struct StatusLineInput
{
    juce::Rectangle<int> area; ///< the bottom 24 px
    std::shared_ptr<const AnalysisResult> result;
    bool fileMode = false;
    bool dawTempoKnown = false; ///< the host reported a tempo, or its log holds entries
    double dawBpm = 120.0;
    int dawNumerator = 4, dawDenominator = 4;
    BarGrid grid;
    double mouseTime = -1.0; ///< timeline seconds under the mouse in the roll; negative when not over it
    int hoverNote = -1;      ///< the note under the mouse; -1 none
    /// The pitch the hovered note sounds at (MIDI, its edit applied by
    /// editedPitch); not finite: as sung.
    double hoverPitch = std::numeric_limits<double>::quiet_NaN();
    juce::String failure;    ///< a transcription failure to keep in sight; empty when none
};

/** `text` with a full path in it (from a "/" that starts a word to the
    text's end, for a path may hold blanks) shortened to the file's name: a
    long temporary or per-user folder would push everything else off the
    status line. The path itself goes in the tooltip. */
juce::String withFileName(const juce::String& text);

/** The status line as runs, in the order drawn. */
std::vector<TextRun> statusLineRuns(const StatusLineInput& in);

/** Draws runs as laid. */
void paintRuns(juce::Graphics& g, const std::vector<TextRun>& runs);

/** The status line's hint while the mouse is not over the roll. */
juce::String statusLineHint();
