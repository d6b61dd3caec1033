#include "editor/Dialogs.h"

#include "ui/Palette.h"

#include <algorithm>

namespace juce
{
// JUCE's own alert and chooser windows ask this (its Linux windowing defines
// it) to stay over a window that is always on top, as a host's plug-in
// window may be.
bool juce_areThereAnyAlwaysOnTopWindows();
} // namespace juce

/** JUCE's own file chooser, as juce::FileChooser builds it where the desktop
    has none (a browser in a dialog box of its own on the desktop), wearing
    the dialogs' look. */
class JuceDialogs::OwnChooser
{
public:
    OwnChooser(int flags, const juce::String& title, const juce::File& start, const juce::String& pattern,
               std::shared_ptr<DialogLook> lookToWear, juce::Component* centreOn,
               std::function<void(const juce::Array<juce::File>&)> chosenBy)
        : look(std::move(lookToWear)),
          filter((flags & juce::FileBrowserComponent::canSelectFiles) != 0 ? pattern : juce::String(),
                 (flags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
          browser(flags, start, &filter, nullptr),
          box(title, {}, browser, (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
              palette::colour(palette::sheet), nullptr),
          chosen(std::move(chosenBy))
    {
        box.setLookAndFeel(look.get());
        DialogLook::dress(box);
        box.centreWithDefaultSize(centreOn);
        const std::weak_ptr<int> alive = token;
        box.enterModalState(true, juce::ModalCallbackFunction::create([this, alive](int result) {
                                if (!alive.expired())
                                    finished(result);
                            }),
                            false);
    }

    ~OwnChooser()
    {
        box.exitModalState(0);
        box.setLookAndFeel(nullptr);
    }

private:
    void finished(int result)
    {
        juce::Array<juce::File> files;
        if (result != 0)
            for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
                files.add(browser.getSelectedFile(i));
        if (chosen)
            chosen(files);
    }

    std::shared_ptr<DialogLook> look; ///< first in, last out: the box wears it to its end
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::FileChooserDialogBox box;
    std::function<void(const juce::Array<juce::File>&)> chosen;
    std::shared_ptr<int> token = std::make_shared<int>(0); ///< gone with this chooser: a late answer is dropped
};

JuceDialogs::JuceDialogs(juce::Component* parentComponent)
    : parent(parentComponent), dialogLook(std::make_shared<DialogLook>())
{}

JuceDialogs::~JuceDialogs() = default;

void JuceDialogs::show(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                       const juce::StringArray& buttons, std::function<void(int)> answer)
{
    // Built as JUCE's own showAsync builds it (its buttons answering 1, 2,
    // ..., the last 0, Escape too), then given the look.
    const int count = std::clamp(buttons.size(), 1, 3);
    auto* alert = dialogLook->createAlertWindow(title, message, buttons[0].isNotEmpty() ? buttons[0] : "OK", buttons[1],
                                                buttons[2], icon, count, parent.getComponent());
    alert->setLookAndFeel(dialogLook.get());
    DialogLook::dress(*alert);
    alert->setAlwaysOnTop(juce::juce_areThereAnyAlwaysOnTopWindows());
    // (The answer holds the look too: the alert may outlive these dialogs.)
    alert->enterModalState(true,
                           juce::ModalCallbackFunction::create([answer = std::move(answer), look = dialogLook](int r) {
                               if (answer)
                                   answer(r);
                           }),
                           true);
}

void JuceDialogs::tell(const juce::String& title, const juce::String& message, bool warning)
{
    show(title, message, warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::NoIcon, { "OK" },
         nullptr);
}

void JuceDialogs::ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                      std::function<void(int)> answer)
{
    show(title, message, juce::MessageBoxIconType::NoIcon, buttons, std::move(answer));
}

void JuceDialogs::launch(int flags, const juce::String& title, const juce::File& start, const juce::String& pattern,
                         std::function<void(const juce::Array<juce::File>&)> chosen)
{
    chooser.reset();
    ownChooser.reset();
    if (juce::FileChooser::isPlatformDialogAvailable())
    {
        // The desktop's own chooser, in the desktop's look.
        chooser = std::make_unique<juce::FileChooser>(title, start, pattern);
        chooser->launchAsync(flags, [chosen = std::move(chosen)](const juce::FileChooser& c) {
            if (chosen)
                chosen(c.getResults());
        });
        return;
    }
    ownChooser = std::make_unique<OwnChooser>(flags, title, start, pattern, dialogLook, parent.getComponent(),
                                              std::move(chosen));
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
    launch(flags, title, start, pattern, [chosen = std::move(chosen)](const juce::Array<juce::File>& files) {
        if (chosen)
            chosen(files.isEmpty() ? juce::File() : files.getFirst());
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
    launch(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
               juce::FileBrowserComponent::canSelectMultipleItems,
           title, {}, pattern, std::move(chosen));
}
