#pragma once

#include "ui/ChipLook.h"

/*
    The look of the window's dialogs (its messages and questions, and JUCE's
    own file chooser where the desktop offers none): the window's chips,
    menus and scroll bars, its palette and its typefaces. JUCE draws those
    dialogs in its stock look with the system's font unless told otherwise,
    and sets none of them a look of its own, so the dialog code sets this one
    on each (its parts inherit it). Text editors take their font when made,
    not from a look: dress() gives a dialog's theirs.

    Threads: [[ message_thread ]].
*/
class DialogLook : public ChipLook
{
public:
    DialogLook();

    /** What a look cannot give a dialog's parts, given to those inside
        `root`: the text editors' font (they take theirs when made), and an
        outline to the buttons, so they read as buttons on the card. */
    static void dress(juce::Component& root);

    // juce::LookAndFeel_V4
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    int getAlertWindowButtonHeight() override;
    /** The card of a message or question as the window's notices draw
        theirs: a warning's edge and side bar in the caution colour, in place
        of JUCE's large red triangle bleeding off the corner. */
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    juce::AttributedString createFileChooserHeaderText(const juce::String& title,
                                                       const juce::String& instructions) override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    /** A label in the system's font (the file chooser's) in the dialogs'. */
    juce::Font getLabelFont(juce::Label&) override;
};
