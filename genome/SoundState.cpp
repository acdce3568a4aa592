#include "../plugin/Plugin.h"

juce::String KaveluneProcessor::soundName() const { return {}; }
void KaveluneProcessor::newBranches() {}
bool KaveluneProcessor::captureSound() { return false; }
bool KaveluneProcessor::restorePatch (const juce::ValueTree&, bool) { return false; }
bool KaveluneProcessor::savePatchFile (const juce::File&) { return false; }
bool KaveluneProcessor::loadPatchFile (const juce::File&) { return false; }
void KaveluneProcessor::getStateInformation (juce::MemoryBlock&) {}
void KaveluneProcessor::setStateInformation (const void*, int) {}
