// syllables: one syllable per note, from the words of a take (the CSV of the
// words subcommand), its notes (a CSV with "start" and "length" columns, in
// seconds) and, optionally, the phone recogniser's id line (integers, one per
// 20 ms frame) with its phones.json, and a pronunciation dictionary. Prints
// note,start,length,text,fromWords as CSV and the whole lyric on stderr.

#include "tools/voicetool/Commands.h"

#include "voicelib/phones/NoteSyllables.h"
#include "voicelib/phones/PhoneAlignment.h"
#include "voicelib/phones/PhoneVocab.h"
#include "voicelib/phones/Pronunciations.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

namespace voicetool
{
namespace
{

using Row = std::vector<std::string>;

// Comma-separated fields; a quoted field may hold commas and doubled quotes.
Row splitCsv(const std::string& line)
{
    // The row starts with one empty field, so fields.back() is valid from the first character on
    // and an empty line yields one empty field. A trailing comma likewise leaves an empty last
    // field.
    Row fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        // The doubled quote has to be tested before the single one, or its two halves would just
        // close and reopen the field and the quote itself would be lost. The extra ++i steps over
        // the second half. So "a ""b"", c" in quotes becomes one field, a "b", c.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += '"', ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else if (c != '\r')
            fields.back() += c;
    }
    return fields;
}

// Rows of a CSV file with a header, as column name -> text.
std::vector<std::map<std::string, std::string>> readCsv(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::string line;
    if (!std::getline(in, line))
        throw std::runtime_error(path + " is empty");
    const Row header = splitCsv(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line))
    {
        // Blank lines make no row. A file with CRLF line ends leaves a lone carriage return on
        // such a line, since getline takes off just the newline.
        if (line.empty() || line == "\r")
            continue;
        const Row fields = splitCsv(line);
        auto& row = rows.emplace_back();
        // Fields are paired with the header by position. Fields beyond the header are dropped, and
        // a short row leaves its last columns out of the map, so number() throws for them when
        // they are asked for.
        for (size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
    }
    return rows;
}

// Looks a column up in one row and converts it. The path is passed along just for the error text,
// as the words and the notes come from different files with some of the same column names.
double number(const std::map<std::string, std::string>& row, const std::string& column, const std::string& path)
{
    const auto it = row.find(column);
    if (it == row.end())
        throw std::runtime_error(path + " has no column \"" + column + "\"");
    char* end = nullptr;
    const double value = std::strtod(it->second.c_str(), &end);
    // strtod leaves end at the start of the text when it converted nothing, which tells an empty
    // or non-numeric field from a real 0.
    if (end == it->second.c_str())
        throw std::runtime_error(path + ": \"" + it->second + "\" in column \"" + column + "\" is not a number");
    return value;
}

// Splits the file at commas and whitespace, so one line, many lines or a mix of separators read
// alike: "3, 3,17" gives 3, 3 and 17.
std::vector<int> readIds(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<int> ids;
    std::string token;
    for (char c; in.get(c);)
    {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c)))
        {
            // Two separators in a row, such as a comma and a space, leave an empty token between
            // them, which must not become an id: each id stands for one frame, and an extra one
            // would shift the later frames by 20 ms.
            if (!token.empty())
                ids.push_back(std::atoi(token.c_str()));
            token.clear();
        }
        else
            token += c;
    }
    // The last id has no separator after it when the file ends without a newline, so it is still
    // in token here.
    if (!token.empty())
        ids.push_back(std::atoi(token.c_str()));
    return ids;
}

} // namespace

// Wrong usage is returned as usageError's value, while unreadable or malformed input files leave
// as std::runtime_error for the caller to handle.
int runSyllables(const Args& given)
{
    Args args = given;
    const std::string wordsPath = takeOption(args, "--words", "");
    const std::string notesPath = takeOption(args, "--notes", "");
    const std::string idsPath = takeOption(args, "--phones", "");
    const std::string vocabPath = takeOption(args, "--vocab", "");
    const std::string dictPath = takeOption(args, "--dict", "");
    const std::string language = takeOption(args, "--language", "en");
    const std::string untilText = takeOption(args, "--until", "");
    // Options are taken out of args as they are read, so what remains is something unknown. The
    // ids mean nothing without their vocabulary, so --phones and --vocab must come together or not
    // at all.
    if (!args.empty() || wordsPath.empty() || notesPath.empty() || idsPath.empty() != vocabPath.empty())
        return usageError("syllables");

    std::vector<voice::Word> words;
    // The three number columns are required. A missing text column is accepted and gives words
    // with empty text.
    for (const auto& row : readCsv(wordsPath))
        words.push_back({ number(row, "start", wordsPath), number(row, "end", wordsPath),
                          number(row, "probability", wordsPath), row.count("text") ? row.at("text") : "" });
    std::vector<voice::Note> notes;
    for (const auto& row : readCsv(notesPath))
    {
        voice::Note note;
        note.start = number(row, "start", notesPath);
        note.length = number(row, "length", notesPath);
        notes.push_back(note);
    }
    // From here on a note's index is its place in time, not its row in the file, and the first
    // output column prints that index.
    std::sort(notes.begin(), notes.end(), [](const voice::Note& a, const voice::Note& b) { return a.start < b.start; });

    // Stays empty without --phones and is passed on like that.
    std::vector<voice::NotePhones> heard;
    if (!idsPath.empty())
    {
        voice::PhoneVocab vocab;
        if (!voice::readPhoneVocab(vocab, vocabPath))
            throw std::runtime_error("unreadable " + vocabPath);
        // Note starts and ends as two parallel lists in the sorted order of notes, so entry i of
        // both belongs to notes[i].
        std::vector<double> starts, ends;
        for (const auto& n : notes)
        {
            starts.push_back(n.start);
            ends.push_back(n.start + n.length);
        }
        heard = voice::alignPhones(readIds(idsPath), vocab, starts, ends, 0.06, 0.2);
    }
    voice::Pronunciations dict;
    if (!dictPath.empty() && !voice::readPronunciations(dict, dictPath))
        throw std::runtime_error("unreadable " + dictPath);

    // Without --until the limit is infinity, which no note's time can reach.
    const double until = untilText.empty() ? std::numeric_limits<double>::infinity() : std::atof(untilText.c_str());
    const auto syllables =
        voice::syllablesForNotes(words, language, notes, heard, dictPath.empty() ? nullptr : &dict, true, until);
    // The lyric goes to stderr so that stdout holds nothing but the CSV and can be redirected to a
    // file.
    std::fprintf(stderr, "voicetool syllables: \"%s\"\n", syllables.text.c_str());
    std::printf("note,start,length,text,fromWords\n");
    for (size_t i = 0; i < notes.size(); ++i)
    {
        std::string text = syllables.notes[i].text;
        // The text is quoted whether it needs it or not, with inner quotes doubled, so a comma in
        // a syllable does not split the column. splitCsv above undoes exactly this quoting.
        std::string quoted = "\"";
        for (char c : text)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += '"';
        std::printf("%zu,%.3f,%.3f,%s,%d\n", i, notes[i].start, notes[i].length, quoted.c_str(),
                    syllables.notes[i].fromWords ? 1 : 0);
    }
    return 0;
}

} // namespace voicetool
