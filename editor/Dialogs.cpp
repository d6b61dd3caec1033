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
    has none (a browser in a dialog box), wearing the dialogs' look: inside
    the window on a layer of its own, or on the desktop without one. It goes
    from the screen as soon as it is answered (a box JUCE's chooser does not
    own stays up, stale, until it is cancelled), and its question before
    replacing a file is one of the dialogs' own.

    Its file-name field has the keys from the moment it opens, as a text
    field of the other dialogs does: a name or a whole path is typed at
    once, Return takes it, Escape cancels. Keys that reach the box while nothing inside it has
    the focus go to the field too, which takes the focus then. They do when
    the chooser was opened from a pop-up menu of the window in a DAW's
    frame: the menu's own window took the display's focus at the click, the
    field takes it back as the chooser opens, and the window's news of the
    focus regained, arriving after that, makes JUCE give it to the component
    that had it before the menu (the window behind the modal box), whose
    keys JUCE then hands to the box. */
class JuceDialogs::OwnChooser : private juce::KeyListener, private juce::FileBrowserListener
{
public:
    OwnChooser(int flags, const juce::String& title, const juce::File& start, const juce::String& pattern,
               std::shared_ptr<DialogLook> lookToWear, juce::Component* window,
               std::function<void(const juce::File&, std::function<void(bool)>)> askReplaceBy,
               std::function<void(const juce::Array<juce::File>&)> chosenBy)
        : look(std::move(lookToWear)), layer(window != nullptr ? std::make_unique<DialogLayer>(*window) : nullptr),
          filter((flags & juce::FileBrowserComponent::canSelectFiles) != 0 ? pattern : juce::String(),
                 (flags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
          browser(flags, start, &filter, nullptr),
          box(title, {}, browser, false, palette::colour(palette::sheet), layer.get()),
          warnBeforeReplacing((flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0),
          askReplace(std::move(askReplaceBy)), chosen(std::move(chosenBy))
    {
        box.setLookAndFeel(look.get());
        DialogLook::dress(box);
        if (auto* ok = actionButton())
            ok->onClick = [this] { actionPressed(); };
        for (auto* c : browser.getChildren())
            if (field == nullptr)
                field = dynamic_cast<juce::TextEditor*>(c);
        if (field != nullptr)
        {
            // Return in the field takes the name (the browser's own answer to
            // it); Escape cancels, as everywhere in the dialogs, rather than
            // stopping in the field.
            field->onEscapeKey = [this] { box.exitModalState(0); };
            // A whole path typed and Return: the browser only goes to the
            // file's folder and keeps its name there, and a second Return
            // takes it. The path names the file the user wants: it is taken
            // at once, as that second Return would take it. (A folder's path
            // still only opens the folder.)
            field->onReturnKey = [this, browsersReturn = std::move(field->onReturnKey)] {
                if (!browsersReturn)
                    return;
                const bool path = field->getText().containsChar(juce::File::getSeparatorChar());
                browsersReturn();
                if (path && field->getText().isNotEmpty())
                    browsersReturn();
            };
            // JUCE keeps the field read-only in a chooser of several files;
            // here a name is typed there while the list holds at most one
            // selected file (what it shows of several is no name).
            multiple = (flags & juce::FileBrowserComponent::canSelectMultipleItems) != 0;
            if (multiple)
                field->setReadOnly(false);
        }
        // (Listeners are told last added first: the field's state is set
        // before the box weighs the choice.)
        browser.addListener(this);
        box.addKeyListener(this);
        if (layer != nullptr)
        {
            box.setSize(600, 500); // JUCE's own chooser size
            layer->hold(box);
        }
        else
            box.centreWithDefaultSize(nullptr);
        const std::weak_ptr<int> alive = token;
        box.enterModalState(true, juce::ModalCallbackFunction::create([this, alive](int result) {
                                if (!alive.expired())
                                    finished(result);
                            }),
                            false);
        focusField();
    }

    ~OwnChooser() override
    {
        box.removeKeyListener(this);
        browser.removeListener(this);
        box.exitModalState(0);
        box.setLookAndFeel(nullptr);
    }

    juce::FileChooserDialogBox* shown() { return box.isShowing() ? &box : nullptr; }

private:
    /** The field takes the keys, its name selected: what is typed replaces it. */
    void focusField()
    {
        if (field == nullptr || !field->isShowing())
            return;
        field->grabKeyboardFocus();
        field->selectAll();
    }

    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        // A key a control inside the box had and left unused is none of the
        // field's.
        if (field == nullptr || (box.hasKeyboardFocus(true) && !box.hasKeyboardFocus(false)))
            return false;
        if (!field->hasKeyboardFocus(false))
        {
            // Given the focus, the field selects its whole text: what was
            // typed into it before (without the display's focus it was not
            // given it, and is typed into all the same) stays as it was.
            const auto selected = field->getHighlightedRegion();
            const auto caret = field->getCaretPosition();
            field->grabKeyboardFocus();
            if (selected.isEmpty())
                field->setCaretPosition(caret);
            else
                field->setHighlightedRegion(selected);
        }
        return field->keyPressed(key);
    }

    // juce::FileBrowserListener
    void selectionChanged() override
    {
        if (multiple && field != nullptr)
        {
            auto* list = browser.getDisplayComponent();
            field->setReadOnly(list != nullptr && list->getNumSelectedFiles() > 1);
        }
    }
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override {}
    void browserRootChanged(const juce::File&) override {}

    /** The box's Open or Save button (its Return key and a double click
        press it too). */
    juce::TextButton* actionButton()
    {
        std::function<juce::TextButton*(juce::Component&)> find = [&](juce::Component& parent) -> juce::TextButton* {
            for (auto* c : parent.getChildren())
            {
                if (auto* b = dynamic_cast<juce::TextButton*>(c);
                    b != nullptr && b->getButtonText() == browser.getActionVerb())
                    return b;
                if (auto* b = find(*c))
                    return b;
            }
            return nullptr;
        };
        return find(box);
    }

    void actionPressed()
    {
        const auto file = browser.getSelectedFile(0);
        if (!(warnBeforeReplacing && browser.isSaveMode() && file.exists()) || !askReplace)
        {
            box.exitModalState(1);
            return;
        }
        const std::weak_ptr<int> alive = token;
        askReplace(file, [this, alive](bool replace) {
            if (replace && !alive.expired())
                box.exitModalState(1);
        });
    }

    void finished(int result)
    {
        juce::Array<juce::File> files;
        if (result != 0)
            for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
                files.add(browser.getSelectedFile(i));
        if (layer != nullptr)
            layer->setVisible(false);
        box.setVisible(false);
        if (chosen)
            chosen(files);
    }

    std::shared_ptr<DialogLook> look;   ///< first in, last out: the box wears it to its end
    std::unique_ptr<DialogLayer> layer; ///< in the window: what the box sits on
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::FileChooserDialogBox box;
    bool warnBeforeReplacing = false;
    std::function<void(const juce::File&, std::function<void(bool)>)> askReplace;
    std::function<void(const juce::Array<juce::File>&)> chosen;
    juce::TextEditor* field = nullptr;                     ///< the browser's file-name field
    bool multiple = false;                                 ///< a chooser of several files
    std::shared_ptr<int> token = std::make_shared<int>(0); ///< gone with this chooser: a late answer is dropped
};

JuceDialogs::JuceDialogs(juce::Component* parentComponent)
    : parent(parentComponent), dialogLook(std::make_shared<DialogLook>())
{}

JuceDialogs::~JuceDialogs()
{
    // The window goes: what is still open in it answers as cancelled.
    chooser.reset();
    ownChooser.reset();
    // (Taken off their layers first: JUCE deletes no closed dialog whose
    // parent was deleted, taking the parent for its owner.)
    for (auto& layer : layers)
        for (int k = layer->getNumChildComponents(); --k >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(layer->getChildComponent(k)))
            {
                alert->exitModalState(0);
                layer->removeChildComponent(alert);
            }
    layers.clear();
}

juce::FileChooserDialogBox* JuceDialogs::openChooser() const
{
    return ownChooser != nullptr ? ownChooser->shown() : nullptr;
}

void JuceDialogs::show(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                       const juce::StringArray& buttons, const juce::String* field,
                       std::function<void(int, const juce::String&)> answer)
{
    // Built as JUCE's own showAsync builds it (its buttons answering 1, 2,
    // ..., the last 0, Escape too), then given the look.
    const int count = std::clamp(buttons.size(), 1, 3);
    auto* alert = dialogLook->createAlertWindow(title, message, buttons[0].isNotEmpty() ? buttons[0] : "OK", buttons[1],
                                                buttons[2], icon, count, parent.getComponent());
    alert->setLookAndFeel(dialogLook.get());
    if (field != nullptr)
        alert->addTextEditor("text", *field);
    DialogLook::dress(*alert);

    layers.erase(std::remove_if(layers.begin(), layers.end(), [](const auto& l) { return !l->isVisible(); }),
                 layers.end());
    if (auto* window = parent.getComponent())
    {
        layers.push_back(std::make_unique<DialogLayer>(*window));
        layers.back()->hold(*alert);
    }
    else
        alert->setAlwaysOnTop(juce::juce_areThereAnyAlwaysOnTopWindows());

    // (The answer holds the look too: the alert may outlive these dialogs.)
    const juce::Component::SafePointer<juce::AlertWindow> shown(alert);
    alert->enterModalState(true,
                           juce::ModalCallbackFunction::create(
                               [answer = std::move(answer), look = dialogLook, shown](int r) {
        if (answer)
            answer(r, shown != nullptr ? shown->getTextEditorContents("text") : juce::String());
                           }),
                           true);
    if (auto* editor = alert->getTextEditor("text"))
    {
        // The name is typed over at once, without a click into the field.
        editor->grabKeyboardFocus();
        editor->selectAll();
    }
}

void JuceDialogs::tell(const juce::String& title, const juce::String& message, bool warning)
{
    show(title, message, warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::NoIcon, { "OK" },
         nullptr, nullptr);
}

void JuceDialogs::ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                      std::function<void(int)> answer)
{
    show(title, message, juce::MessageBoxIconType::NoIcon, buttons, nullptr,
         [answer = std::move(answer)](int r, const juce::String&) {
        if (answer)
            answer(r);
    });
}

void JuceDialogs::askText(const juce::String& title, const juce::String& message, const juce::String& text,
                          const juce::StringArray& buttons, std::function<void(int, const juce::String&)> answer)
{
    show(title, message, juce::MessageBoxIconType::NoIcon, buttons, &text, std::move(answer));
}

void JuceDialogs::askReplace(const juce::File& file, std::function<void(bool)> answer)
{
    show("Replace " + file.getFileName() + "?",
         "A file of that name is already in " + file.getParentDirectory().getFullPathName() +
             ". Replacing it writes over what it holds.",
         juce::MessageBoxIconType::WarningIcon, { "Replace", "Cancel" }, nullptr,
         [answer = std::move(answer)](int r, const juce::String&) {
        if (answer)
            answer(r == 1);
    });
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
    ownChooser = std::make_unique<OwnChooser>(
        flags, title, start, pattern, dialogLook, parent.getComponent(),
        [this](const juce::File& file, std::function<void(bool)> answer) { askReplace(file, std::move(answer)); },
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

void Dialogs::askText(const juce::String&, const juce::String&, const juce::String&, const juce::StringArray&,
                      std::function<void(int, const juce::String&)> answer)
{
    if (answer)
        answer(0, {});
}

void JuceDialogs::chooseFiles(const juce::String& title, const juce::String& pattern,
                              std::function<void(const juce::Array<juce::File>&)> chosen)
{
    launch(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
               juce::FileBrowserComponent::canSelectMultipleItems,
           title, {}, pattern, std::move(chosen));
}
