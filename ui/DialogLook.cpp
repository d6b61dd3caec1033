/*
 * Styles dialogs: alert boxes, file choosers and the controls inside them. The constructor loads
 * palette colours into JUCE's colour ids, which JUCE's own drawing and several methods here read
 * back through findColour(). What colour ids cannot carry is set by dress(), which walks a
 * component tree and changes the text editors' fonts and marks text buttons for a border, drawn by
 * ChipLook::drawButtonBackground(). It reaches the children that exist at the time of the call, so
 * it belongs after the dialog has been filled.
 */
#include "ui/DialogLook.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

DialogLook::DialogLook()
{
    // These are defaults: findColour() looks at a component's own setColour() first, so a colour
    // set there wins. Ids not listed keep what the base class gave them.
    const auto set = [this](int id, uint32_t colour) { setColour(id, palette::colour(colour)); };
    set(juce::ResizableWindow::backgroundColourId, palette::sheet);
    set(juce::AlertWindow::backgroundColourId, palette::raised);
    set(juce::AlertWindow::textColourId, palette::ink);
    set(juce::AlertWindow::outlineColourId, palette::line);
    set(juce::FileChooserDialogBox::titleTextColourId, palette::ink);
    set(juce::DirectoryContentsDisplayComponent::highlightColourId, palette::raisedHot);
    set(juce::DirectoryContentsDisplayComponent::textColourId, palette::inkSoft);
    set(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, palette::ink);
    set(juce::ListBox::backgroundColourId, palette::well);
    set(juce::ListBox::outlineColourId, palette::line);
    set(juce::FileBrowserComponent::currentPathBoxBackgroundColourId, palette::chip);
    set(juce::FileBrowserComponent::currentPathBoxTextColourId, palette::ink);
    set(juce::FileBrowserComponent::currentPathBoxArrowColourId, palette::inkMuted);
    set(juce::FileBrowserComponent::filenameBoxBackgroundColourId, palette::chip);
    set(juce::FileBrowserComponent::filenameBoxTextColourId, palette::ink);
    set(juce::ComboBox::backgroundColourId, palette::chip);
    set(juce::ComboBox::textColourId, palette::ink);
    set(juce::ComboBox::outlineColourId, palette::line);
    set(juce::ComboBox::arrowColourId, palette::inkMuted);
    set(juce::Label::textColourId, palette::inkSoft);
    set(juce::TextEditor::backgroundColourId, palette::chip);
    set(juce::TextEditor::textColourId, palette::ink);
    set(juce::TextEditor::outlineColourId, palette::line);
    set(juce::TextEditor::focusedOutlineColourId, palette::inkMuted);
    set(juce::TextEditor::highlightColourId, palette::raisedHot);
    set(juce::TextEditor::highlightedTextColourId, palette::ink);
    set(juce::CaretComponent::caretColourId, palette::ink);
    set(juce::PopupMenu::backgroundColourId, palette::clear);
    set(juce::PopupMenu::textColourId, palette::ink);
    set(juce::PopupMenu::highlightedBackgroundColourId, palette::raisedHot);
    set(juce::PopupMenu::highlightedTextColourId, palette::inkHot);
    set(juce::ScrollBar::thumbColourId, palette::line);
    set(juce::ScrollBar::trackColourId, palette::clear);
    set(juce::ScrollBar::backgroundColourId, palette::clear);
}

// Handles the children of root and then theirs, at any depth; root itself is not changed. A second
// call sets the same values again, so it can be repeated after children have been added.
void DialogLook::dress(juce::Component& root)
{
    for (auto* c : root.getChildren())
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*>(c))
        {
            // setFont() alone affects text entered later; the second call changes the text that is
            // already in the editor.
            editor->setFont(sansFont(14.0f));
            editor->applyFontToAllText(sansFont(14.0f));
        }
        // The mark is stored in the button's properties and takes effect when the look and feel
        // next paints its background.
        if (auto* button = dynamic_cast<juce::TextButton*>(c))
            button->getProperties().set("outlined", true);
        dress(*c);
    }
}

juce::Font DialogLook::getAlertWindowTitleFont()
{
    return semiboldFont(15.0f);
}

juce::Font DialogLook::getAlertWindowMessageFont()
{
    return sansFont(13.0f);
}

juce::Font DialogLook::getAlertWindowFont()
{
    return sansFont(13.0f);
}

int DialogLook::getAlertWindowButtonHeight()
{
    return 28;
}

// Lays the text out over the alert's whole bounds and ignores the text area that JUCE passes in.
// Any type other than NoIcon gets the caution colour on its outline and a bar beside the text in
// place of an icon.
void DialogLook::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                              juce::TextLayout& text)
{
    const auto card = alert.getLocalBounds().toFloat();
    const bool marked = alert.getAlertType() != juce::MessageBoxIconType::NoIcon;
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(card, 6.0f);
    g.setColour(marked ? palette::colour(palette::caution) : alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(card.reduced(0.5f), 6.0f, 1.0f);
    // (JUCE leaves an icon's room of 80 px before a marked text; the bar
    // takes the first part of it.)
    const float top = 24.0f, left = marked ? 36.0f : 0.0f;
    if (marked)
    {
        g.setColour(palette::colour(palette::caution));
        // The bar covers x 18 to 21 and is as tall as the text; the text starts at 36, which
        // leaves a gap of 15 px.
        g.fillRoundedRectangle({ 18.0f, top, 3.0f, text.getHeight() }, 1.5f);
    }
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    // The area ends 48 px above the bottom: room for a button of getAlertWindowButtonHeight(), 28
    // px, and 20 px more. A marked card 400 wide gives the text 364 px.
    text.draw(g, { left, top, card.getWidth() - left, card.getHeight() - top - 48.0f });
}

juce::AttributedString DialogLook::createFileChooserHeaderText(const juce::String& title,
                                                               const juce::String& instructions)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    const auto colour = findColour(juce::FileChooserDialogBox::titleTextColourId);
    // The blank line is added only when instructions follow; otherwise it would push the centred
    // title off the middle.
    s.append(title + (instructions.isNotEmpty() ? "\n\n" : ""), semiboldFont(15.0f), colour);
    s.append(instructions, sansFont(13.0f), colour);
    return s;
}

void DialogLook::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                    const juce::String& filename, juce::Image* icon,
                                    const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                                    bool isDirectory, bool isItemSelected, int,
                                    juce::DirectoryContentsDisplayComponent& dcc)
{
    // The display component interface is not itself a juce::Component, so the cast crosses over to
    // the list that implements it. Colours set on that list then win, and this look's own serve if
    // the cast fails.
    auto* list = dynamic_cast<juce::Component*>(&dcc);
    const auto colourOf = [&](int id) { return list != nullptr ? list->findColour(id) : findColour(id); };
    if (isItemSelected)
        g.fillAll(colourOf(juce::DirectoryContentsDisplayComponent::highlightColourId));

    // The filename starts here, on rows with and without an icon alike. The icon gets 28 px of it,
    // with 2 px free on each side.
    const int x = 32;
    const auto iconArea = juce::Rectangle<float>(2.0f, 2.0f, x - 4.0f, static_cast<float>(height) - 4.0f);
    // A valid icon is preferred, then the default folder or document drawing; if that is null too,
    // the space stays empty. onlyReduceInSize keeps small icons at their own size instead of
    // blurring them up.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin(*icon, 2, 2, x - 4, height - 4,
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    else if (auto* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        d->drawWithin(g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                      1.0f);

    g.setColour(colourOf(isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                        : juce::DirectoryContentsDisplayComponent::textColourId));
    // The font follows the row height up to a limit: a row of 20 gives 12, and from about 23.3 on
    // it stays at 14.
    g.setFont(sansFont(std::min(static_cast<float>(height) * 0.6f, 14.0f)));
    // Directories and rows of 450 px or less give the filename the full width and return before
    // the size and time are drawn.
    const bool details = width > 450 && !isDirectory;
    const int sizeX = juce::roundToInt(static_cast<float>(width) * 0.7f);
    g.drawFittedText(filename, x, 0, (details ? sizeX : width) - x, height, juce::Justification::centredLeft, 1);
    if (!details)
        return;
    // In a row 600 wide the filename has 32 to 420, the size 420 to 472 and the time 480 to 592.
    // The 8 px taken off each detail column keep the size clear of the time, and the time clear of
    // the edge.
    const int dateX = juce::roundToInt(static_cast<float>(width) * 0.8f);
    g.setFont(monoFont(std::min(static_cast<float>(height) * 0.5f, 11.0f)));
    g.setColour(palette::colour(palette::inkDim));
    g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
}

juce::Font DialogLook::getComboBoxFont(juce::ComboBox& box)
{
    // Same rule as the filenames in drawFileBrowserRow(): a box 20 high gets 12, and 14 is the
    // most.
    return sansFont(std::min(static_cast<float>(box.getHeight()) * 0.6f, 14.0f));
}

juce::Font DialogLook::getLabelFont(juce::Label& label)
{
    const auto font = label.getFont();
    // A label still on JUCE's default sans-serif name has had no typeface chosen for it, so it
    // gets sansFont() instead. Only the height is carried over; a label with a typeface of its own
    // keeps its font whole.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return font;
    return sansFont(font.getHeight());
}
