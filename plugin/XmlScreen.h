#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kav
{
// Sound file bytes as text, decoded the way the framework's XML reader decodes a file: UTF-16 after
// its byte-order mark, otherwise UTF-8 (after its mark, if any), invalid bytes included as they are.
juce::String xmlTextOf (const juce::MemoryBlock& data);

// The parsed document if the text passes the screen below, nothing otherwise. Only valid UTF-8 in a plain
// subset of XML passes: no document type, a bounded depth and a bounded number of references.
std::unique_ptr<juce::XmlElement> parseScreenedXml (const juce::String& text);
} // namespace kav
