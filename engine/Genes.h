#pragma once

#include <cstddef>

// What each of the genome's 24 genes drives, as indices into the genome.
namespace kav::gene
{
enum : std::size_t
{
    sineLevel,     // level of the FM sine in the oscillator mix
    sawLevel,      // level of the saw pair
    pulseLevel,    // level of the pulse
    noiseLevel,    // level of the noise
    fmRatio,       // FM modulator ratio; ring-modulator rate
    fmDepth,       // FM index
    fold,          // wavefolder drive and mix
    ring,          // ring-modulation mix
    cutoff,        // filter cutoff; reverb damping
    resonance,     // filter and acid ladder resonance; resonator feedback
    formant,       // formant frequencies; phase of the weirdness pitch wobble
    attack,        // attack time
    decay,         // decay time
    sustain,       // sustain level
    release,       // release time
    detune,        // second saw's detune and share; pan spread
    vowel,         // formant mix
    tremolo,       // tremolo depth
    drift,         // drift rate; tremolo rate multiplier
    resonatorTime, // resonator delay and mix
    crusher,       // crusher rate and resolution
    reverb,        // reverb feedback and level
    echo,          // echo time, feedback and level
    shape,         // pulse width, sub-oscillator level, filter response morph
};
} // namespace kav::gene
