void SorvaneVorizProcessor::read(SorvaneVorizProcessor* processor, std::shared_ptr<std::atomic<bool>> token)
{
    juce::MessageManager::callAsync([processor, token] { processor->log("read"); }); // BAD
}

void SorvaneVorizProcessor::readChecked(SorvaneVorizProcessor* processor, std::shared_ptr<std::atomic<bool>> token)
{
    // later-checked: `processor` is read only while its token is true.
    juce::MessageManager::callAsync([processor, token] {
        if (token->load())
            processor->log("read");
    });
}
