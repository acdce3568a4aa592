#pragma once

#include "plugin/Parameters.h"
#include "plugin/Plugin.h"

#include <array>
#include <string>

// A sound as its 52 parameter values, in the host's order.
using Sound = std::array<float, kav::numParameters>;

inline Sound soundOf (KaveluneProcessor& p)
{
    Sound s{};
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = p.parameters.getRawParameterValue (kav::parameterTable()[i].id)->load();
    return s;
}

// The framework's binary XML container around arbitrary text, as a host would hand it back.
inline juce::MemoryBlock blobOf (const std::string& text)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int)0x21324356);
        out.writeInt ((int)text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    return block;
}
