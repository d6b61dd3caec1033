/*
 * Tells the user in one line which word model file is absent and where to put it, with the folder
 * shortened for reading.
 */
#include "editor/WordModel.h"

juce::String homeRelativePath(const juce::File& folder)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // isAChildOf is false for the folder itself, so home needs its own case.
    if (folder == home)
        return "~";
    if (folder.isAChildOf(home))
        return "~/" + folder.getRelativePathFrom(home);
    return folder.getFullPathName();
}

juce::String missingWordModelLine(const juce::File& modelsFolder)
{
    if (modelsFolder.getChildFile(wordModelFileName).existsAsFile())
        return {};
    return juce::String("No word model: put a whisper.cpp model file named ") + wordModelFileName + " in " +
           homeRelativePath(modelsFolder);
}
