#pragma once

// The subcommands of voicetool. Each takes the arguments after its name and
// returns the process exit code; it prints its own errors to stderr. To add
// one, write its function and add a row to the table in Main.cpp, which holds
// every command's usage line (usageError prints it).

#include "model/NoteEdit.h"
#include "voicelib/notes/VoiceTypes.h"

#include <map>
#include <string>
#include <vector>

struct AnalysisResult;

namespace svtest
{
struct WavData;
}

namespace voicetool
{

using Args = std::vector<std::string>;

/** check: reads the take as the other commands do and prints its rate,
    channels, bits, samples and seconds ("key: value" lines); fails, saying
    why, where they would (a file that cannot be read, a sample format the
    reader does not take, no samples). */
int runCheck(const Args& args);

/** line: the pitch line (time, f0, confidence, rms per 10 ms frame) as CSV,
    on stdout without --out. */
int runLine(const Args& args);

/** synth: a synthetic sung take (a random melody with --seed), its exact f0 per 10 ms frame and its notes (onset,
    offset, MIDI pitch). */
int runSynth(const Args& args);

/** target: the retune target curve under note edits; writes PREFIX.csv (sung
    and target pitch, edited mask, vibrato keep, take level, level change,
    formant shift per 10 ms frame) and PREFIX.png (sung against target). */
int runTarget(const Args& args);

/** words: the words sung, from a whisper.cpp model file, as CSV (start,end,probability,text). */
int runWords(const Args& args);

/** syllables: one syllable per note, as CSV. */
int runSyllables(const Args& args);

/** transcribe: the notes, key, tempo, beats and breaths of a take from the model files of a models folder (ONNX
   Runtime), through the context-model pipeline with --ctx, else the pitch-model pipeline. --csv writes the notes as
   onset,offset,pitch (s, s, MIDI); --out writes PREFIX.csv (the notes) and PREFIX.png (line and notes). */
int runTranscribe(const Args& args);

/** score: transcribes every WAV file of a folder that has an annotation beside it (<take>.txt: onset, offset, MIDI
    pitch per line) and prints the pooled note precision, recall and F (onset
    within 50 ms, pitch within 50 cents), the onset-only F, merges, splits and
    the pitch-error histogram; --remove-offset repeats them with the set's
    median pitch error taken off the annotations; --rows writes each take's
    segmenter features for fitting the generated segmenters. */
int runScore(const Args& args);

/** segment: the take (or a range) rendered with a constant
    pitch offset, formant shift and level change. */
int runSegment(const Args& args);

/** render: transcribes the take (models folder, else the
    stand-in pitch model and rule notes), renders each edits file in turn on one
    render core (or every note corrected onto the detected key with
    --correct-all), prints the segments, reused pieces and scale cache hits of
    each render, and writes the take with the last render's pieces added
    (through the plug-in's WAV export when built with its code; then --midi
    also writes the notes with their edits through its MIDI export). */
int runRender(const Args& args);

/** analyse: the take through the plug-in's analysis service (its thread, the models of the
    user's models folder or of DIR, the words stage), printing each status
    text as it changes and then what was published. Built with the plug-in's
    code only. */
int runAnalyse(const Args& args);

/** traits: the take through the analysis service and the Retuner's trait
    measurement, then the lane measures as the editor feeds them: prints the Air, Tone and Ring means,
    the five card traits, the vibrato, the overtone ladders (per vowel when
    the word models give a phone line) and what the take teaches a fresh
    voice profile (in a temporary file). Built with the plug-in's code only. */
int runTraits(const Args& args);

/** state: a plug-in state as a DAW stores it, read and written again with the
    project's own reader and writer; --correct-all adds an edit for every
    note (each corrected onto the detected key). Prints what the state holds.
    Built with the plug-in's code only. */
int runState(const Args& args);

/** window: the plug-in's window over the take (a file-mode processor, the
    take transcribed with the models folder's models), a short script of
    actions (--script "open; size W H; ..."), and a PNG of the window painted
    after each into --out. Built with the plug-in's code only. */
int runWindow(const Args& args);

/** app: the app's own window (the class the executable runs) started with
    the files named as its command line, on the display, and a PNG of it once
    started and the shown take transcribed. Built with the plug-in's code
    only. */
int runApp(const Args& args);

/** kept-tracks: the app's kept tracks opened by its start and saved by its
    quit, with what was said; see KeptTracksCommand.cpp. */
int runKeptTracks(const Args& args);

/** icon: the app's desktop icon, the wordmark on the window's ground, as a
    square PNG. Built with the plug-in's code only. */
int runIcon(const Args& args);

/** A user's whole session on a take through the window, as pictures and
    one line per step with what was checked; see SessionCommand.cpp. */
int runSession(const Args& args);

/** Every note pulled fully onto the detected key's scale (chromatic when no
    key was found). */
std::map<int, NoteEdit> correctAll(const AnalysisResult& result);

/** Reads an edits file as `target` and `render` take it: "edits" keyed by note
    index (NoteEdit fields), optional "notes" (start, length, pitch). Throws
    std::runtime_error naming what is wrong. */
void readEditsFile(const std::string& path, std::map<int, NoteEdit>& edits, std::vector<voice::Note>& notes,
                   bool& notesGiven);

/** Prints the usage line of `command` (from the command table) to stderr;
    returns the exit code for a wrong call, 2. */
int usageError(const char* command);

/** Reads the WAV file at `path` into `take`, samples that are not numbers
    made silent (their count printed to stderr); false, with "voicetool
    <command>: <what failed>" printed to stderr, when it cannot or the file
    holds no samples. */
bool readTake(const char* command, const std::string& path, svtest::WavData& take);

/** The value after `flag` in `args` (and removes both), or `fallback`. */
std::string takeOption(Args& args, const std::string& flag, const std::string& fallback);

/** Removes a flag without a value from args; true when it was there. */
bool takeFlag(Args& args, const std::string& flag);

} // namespace voicetool
