#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/*
    A static, read-only guide to the window's keys, mouse moves and
    controls: titled sections of small cards, each with a tiny drawn figure,
    a key chip (the keys or move) or a bold name (the control), and a
    sentence or two. The help sheet holds two: one by step (what the user
    wants done) and one by area of the window. The sections by area carry
    the ids of the step panel's five steps, so the window can open the sheet
    at the section that explains a step.

    The two tables are program data, built once on first use and shared by
    both guides and the window; a guide keeps no copy. Shortcut texts are
    kept with the Mac symbols and shown through shortcutText (Linux names).
    The guide takes no mouse or keyboard input.

    Threads: the tables are [[ any_thread ]]; everything else is
    [[ message_thread ]].
*/
class ButtonGuide : public juce::Component
{
public:
    /** One card: exactly one of `name` (rows by area) and `keys` (rows by
        step) is not empty. */
    struct Row
    {
        int figure = 0;    ///< the illustration drawn on the card
        juce::String name; ///< the control's name, in bold
        juce::String text; ///< the explanation
        juce::String keys; ///< the keys or move, in a key chip (Mac symbols)
    };

    struct Section
    {
        juce::String title; ///< drawn in capitals
        juce::String note;  ///< one line under the title; empty for none
        std::vector<Row> rows;
        int id = -1; ///< by area: the step panel's step (0 Pitch .. 4 Match); -1 none
    };

    static const std::vector<Section>& stepSections(); ///< [[ any_thread ]]
    static const std::vector<Section>& areaSections(); ///< [[ any_thread ]]

    /** Card heights and gaps of the layout, in px. A line of cards is
        cardHeight high, taller where a card's texts need more to be shown
        whole; lines are 10 px apart. */
    static constexpr int titleHeight = 24;
    static constexpr int noteHeight = 16;
    static constexpr int cardPitch = 96; ///< a card of 86 and the 10 px between lines
    static constexpr int cardHeight = 86;
    static constexpr int sectionGap = 14;

    /** Where a card and its texts lie (guide coordinates): the card, its
        key chip or name, and its text's box, each holding its text whole. */
    struct CardParts
    {
        juce::Rectangle<float> card, label, text;
    };

    /** A guide by step (true) or by area (false), with 3 columns until its
        first layout. [[ message_thread ]] */
    explicit ButtonGuide(bool byStep);
    ~ButtonGuide() override;

    /** The cards per line for a content width: 3 from 860 px, 1 below 560,
        else 2. [[ any_thread ]] */
    static int columnsFor(int width);

    /** Chooses the columns, places every card (each line of cards as tall
        as its tallest card's texts need), records each section's title
        top, sets the size to (width, height) keeping the position, and
        returns the height. [[ message_thread ]] */
    int layout(int width);

    int getColumns() const { return columns; }
    bool isByStep() const { return byStep; }
    const std::vector<Section>& sections() const { return byStep ? stepSections() : areaSections(); }

    /** The y of each section's title, in section order (filled by layout). */
    const std::vector<int>& getSectionTops() const { return sectionTops; }

    /** Where paint draws the card of a section's row, from the last layout
        (empty for a section or row the guide does not have). */
    juce::Rectangle<float> cardBounds(size_t section, size_t row) const;
    /** The card's parts, from the last layout (empty as cardBounds). */
    CardParts cardParts(size_t section, size_t row) const;

    void paint(juce::Graphics& g) override;

    /** Draws one illustration in the rectangle; a figure the guide does not
        know draws nothing. [[ message_thread ]] */
    static void drawIllustrations(juce::Graphics& g, int figure, float x, float y, float w, float h);

private:
    int columns = 3;
    const bool byStep;
    std::vector<int> sectionTops;
    std::vector<std::vector<CardParts>> cards; ///< per section, per row, from the last layout

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ButtonGuide)
};
