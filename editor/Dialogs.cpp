#include "editor/Dialogs.h"

void JuceDialogs::tell(const juce::String& title, const juce::String& message, bool warning)
{
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(warning ? juce::MessageBoxIconType::WarningIcon
                                                           : juce::MessageBoxIconType::NoIcon)
                                     .withTitle(title)
                                     .withMessage(message)
                                     .withButton("OK")
                                     .withAssociatedComponent(parent.getComponent()),
                                 nullptr);
}

void JuceDialogs::ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                      std::function<void(int)> answer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::NoIcon)
                       .withTitle(title)
                       .withMessage(message)
                       .withAssociatedComponent(parent.getComponent());
    for (const auto& b : buttons)
        options = options.withButton(b);
    // JUCE numbers the buttons 1, 2, ... and the last 0, as this interface does.
    juce::AlertWindow::showAsync(options, [answer = std::move(answer)](int result) {
        if (answer)
            answer(result);
    });
}

void JuceDialogs::choose(Choose kind, const juce::String& title, const juce::File& start, const juce::String& pattern,
                         std::function<void(const juce::File&)> chosen)
{
    int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    if (kind == Choose::fileToSave)
        flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                juce::FileBrowserComponent::warnAboutOverwriting;
    else if (kind == Choose::folder)
        flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    chooser = std::make_unique<juce::FileChooser>(title, start, pattern);
    chooser->launchAsync(flags, [chosen = std::move(chosen)](const juce::FileChooser& c) {
        if (chosen)
            chosen(c.getResult());
    });
}

void Dialogs::chooseFiles(const juce::String& title, const juce::String& pattern,
                          std::function<void(const juce::Array<juce::File>&)> chosen)
{
    choose(Choose::fileToOpen, title, {}, pattern, [chosen = std::move(chosen)](const juce::File& f) {
        juce::Array<juce::File> files;
        if (f != juce::File())
            files.add(f);
        if (chosen)
            chosen(files);
    });
}

void JuceDialogs::chooseFiles(const juce::String& title, const juce::String& pattern,
                              std::function<void(const juce::Array<juce::File>&)> chosen)
{
    chooser = std::make_unique<juce::FileChooser>(title, juce::File(), pattern);
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::canSelectMultipleItems;
    chooser->launchAsync(flags, [chosen = std::move(chosen)](const juce::FileChooser& c) {
        if (chosen)
            chosen(c.getResults());
    });
}
