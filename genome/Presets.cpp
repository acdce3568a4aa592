/*
 * Holds the 96 factory sounds and builds a complete Controls record for any sound number.
 * presetControls clamps the index, stores the entry's seed, then hands the record to one of two
 * builders. Sounds 0..47 start from a species core plus per-category macro levels and a per-slot
 * variation. Sounds 48..95 start from a shared baseline whose values are formulas of the position
 * within a block of sixteen, followed by block-specific settings. The category functions work from
 * the index alone, never reading the category strings.
 */
#include "Presets.h"

#include <algorithm>

namespace kav
{
// Entry order defines the categories: 0..47 run six per category and 48..95 sixteen per category.
// Moving an entry therefore changes its category number and the controls it is built with.
const std::array<Preset, 96> presets{{
    {"Born Of Light", "Atmospheres", "Warm light, slow breath, a wide open sky.", 31},
    {"Unremembered Home", "Atmospheres", "A dark place that still feels familiar.", 127},
    {"Hydrogen Sea", "Atmospheres", "Bright currents beneath a drifting surface.", 239},
    {"Before The Sun", "Atmospheres", "Soft particles with a shorter, intimate gesture.", 367},
    {"Opal Horizon", "Atmospheres", "A long shimmering horizon with slow motion.", 503},
    {"Aurora Entity", "Atmospheres", "An almost living pad with a foreign edge.", 691},
    {"Quartz Heartbeat", "Glass & Keys", "Crystalline FM with a resonant heart.", 811},
    {"Glass Language", "Glass & Keys", "Low, rounded chimes answering in echoes.", 1013},
    {"Ion Rain", "Glass & Keys", "Bright metallic droplets and electric detail.", 1231},
    {"Satellite Chimes", "Glass & Keys", "Fast glass notes with a defined decay.", 1451},
    {"Celestial Music Box", "Glass & Keys", "A suspended, gently detuned bell choir.", 1663},
    {"Fractured Halo", "Glass & Keys", "Inharmonic glass split into strange fragments.", 1877},
    {"Gravity Teeth", "Bass & Growls", "A resonant creature with a heavy fundamental.", 2081},
    {"Subterranean", "Bass & Growls", "Dark pressure and tightly controlled space.", 2293},
    {"Chrome Predator", "Bass & Growls", "Bright folded harmonics with metallic teeth.", 2503},
    {"Pulse Organism", "Bass & Growls", "A short bass impulse with a speaking filter.", 2711},
    {"Magnetic Spine", "Bass & Growls", "Wide animated bass with a slow tail.", 2927},
    {"Event Horizon", "Bass & Growls", "Aggressive FM and a tearing resonator.", 3137},
    {"The Unspoken", "Vocal & Organic", "A synthetic vowel with a human memory.", 3347},
    {"Mycelium Dream", "Vocal & Organic", "Muted organic formants under soft mist.", 3559},
    {"Alien Lullaby", "Vocal & Organic", "Luminous vowels that seem to sing back.", 3769},
    {"Breathing Stone", "Vocal & Organic", "A close, percussive whisper of resonance.", 3989},
    {"Seraphim Signal", "Vocal & Organic", "A slow choir with suspended halo trails.", 4201},
    {"Unknown Mother", "Vocal & Organic", "Unsettling vocal folds and metallic breath.", 4421},
    {"Interstellar Dust", "Textures", "Soft noise and resonant grains of static.", 4637},
    {"Vacuum Fossils", "Textures", "A dark, damped artifact from empty space.", 4847},
    {"Meteor Skin", "Textures", "Brilliant noise and glassy particles.", 5059},
    {"Quantum Pollen", "Textures", "Tiny bursts suspended inside a comb field.", 5273},
    {"Nebula Weather", "Textures", "Slow noise clouds diffused into a halo.", 5483},
    {"Broken Atmosphere", "Textures", "Rate-reduced fragments and unstable colour.", 5693},
    {"Pulsar Messenger", "Pulses", "A living amplitude pattern and stereo repeats.", 5903},
    {"Dark Matter Clock", "Pulses", "A low, shaded pulse inside a deep orbit.", 6113},
    {"Photonic Circuit", "Pulses", "Bright rhythmic detail with folded edges.", 6323},
    {"Synaptic Spark", "Pulses", "Short notes with quick rhythmic motion.", 6539},
    {"Binary Garden", "Pulses", "A wider, slower pulse carried by space.", 6751},
    {"Hyperdrive Organ", "Pulses", "An insistent ring-modulated engine.", 6967},
    {"Relic Strings", "Plucks", "A tuned resonant pluck with a wooden memory.", 7187},
    {"Moonbone", "Plucks", "A dark short string with a hollow centre.", 7393},
    {"Starlight Harp", "Plucks", "Bright picked harmonics and crystal echoes.", 7603},
    {"Microcosm", "Plucks", "Tiny dry notes made for close rhythmic play.", 7823},
    {"Orbit Zither", "Plucks", "A delicate resonator with a long halo.", 8039},
    {"Alien Koto", "Plucks", "A folded, inharmonic string from elsewhere.", 8243},
    {"First Contact", "Alien FX", "A wide-spectrum organism with ring modulation.", 8461},
    {"Black Star Nursery", "Alien FX", "A low resonant sound with a dark metallic throat.", 8669},
    {"Unstable Portal", "Alien FX", "Brilliant FM, noise and chromatic pressure.", 8887},
    {"Particle Collision", "Alien FX", "A fast, sharply shaped alien impact.", 9103},
    {"Wormhole Memory", "Alien FX", "A spreading field of tuned and untuned fragments.", 9323},
    {"Something Is Listening", "Alien FX", "The most extreme creature in the original library.", 9539},
    {"Neural Acid", "Acid", "Resonant saw bass; mod wheel opens the tone.", 10009},
    {"Chrome Spiral", "Acid", "Metallic acid pressure with tight envelope movement.", 10181},
    {"Venom 303", "Acid", "Sharp nonlinear squelch and folded edges.", 10343},
    {"Liquid Synapse", "Acid", "Fluid acid articulation with a short release.", 10513},
    {"Alien Squelch", "Acid", "A stranger resonant throat with feedback colour.", 10687},
    {"Goa Razor", "Acid", "Bright saw acid made for fast MIDI phrases.", 10853},
    {"Rubber Prophet", "Acid", "Elastic resonant notes and animated harmonics.", 11027},
    {"Psychic Corrosion", "Acid", "Heavy acid pressure on the edge of chaos.", 11197},
    {"Chrome 303 Loop", "Acid", "Hold a root note for accented sixteen-step acid.", 11369},
    {"Goa Slide Loop", "Acid", "Resting notes, octave slides and Goa intervals.", 11549},
    {"Octave Razor Loop", "Acid", "An octave-driven acid sequence.", 11717},
    {"Spiral Acid Loop", "Acid", "Ascending and falling minor acid gestures.", 11887},
    {"Rubber Neuron Loop", "Acid", "Rubbery syncopated acid with gaps.", 12049},
    {"Venom Steps Loop", "Acid", "Chromatic pressure and accented slides.", 12211},
    {"Liquid Triplets Loop", "Acid", "A sixteen-step triplet acid cycle.", 12391},
    {"Mind Coil Loop", "Acid", "Wide interval acid with living gaps.", 12553},
    {"Neon Stab", "Stabs", "Short minor chord with a punchy envelope.", 12721},
    {"Alien Brass", "Stabs", "A suspended synthetic brass hit.", 12899},
    {"Glass Jaw", "Stabs", "A bright dominant chord with sharp impact.", 13063},
    {"Hyperdrive Chord", "Stabs", "A detuned minor stab for fast patterns.", 13229},
    {"Dark Forest Hit", "Stabs", "A hollow suspended chord from the trees.", 13411},
    {"Orbit Minor", "Stabs", "A seventh-coloured stab with echo space.", 13577},
    {"Stellar Suspense", "Stabs", "A tight minor chord with alien motion.", 13751},
    {"Psy Chord Blade", "Stabs", "A bright suspended blade of sound.", 13921},
    {"Chrome Organ Hit", "Stabs", "Seventh chord folded into metallic colour.", 14087},
    {"Quantum Brass", "Stabs", "Resonant minor brass with a strange edge.", 14251},
    {"Fractal Stab", "Stabs", "A suspended chord under phase feedback.", 14431},
    {"Neural Pressure", "Stabs", "A seventh stab with nervous harmonics.", 14591},
    {"Acidic Chord", "Stabs", "Minor chord touched by nonlinear acid filtering.", 14759},
    {"Binary Punch", "Stabs", "A short suspended electronic punch.", 14929},
    {"Retro Future Hit", "Stabs", "Seventh chord with a retro alien character.", 15101},
    {"Wormhole Stab", "Stabs", "A warped minor chord with a quick tail.", 15277},
    {"Rolling Entity", "Psytrance Loops", "Hold a note for a rolling psy phrase.", 15443},
    {"Forest Ticks", "Psytrance Loops", "Syncopated insect-like notes and rests.", 15619},
    {"Quantum Gallop", "Psytrance Loops", "An accented galloping pitch cycle.", 15791},
    {"Psy Circuit", "Psytrance Loops", "A chord-coloured psychedelic circuit.", 15959},
    {"Triplet Prism", "Psytrance Loops", "A sixteen-step triplet mutation loop.", 16127},
    {"Insect Language", "Psytrance Loops", "Rests, octave jumps and synthetic chatter.", 16301},
    {"Fractal Engine", "Psytrance Loops", "A rising interval machine with nonlinear tone.", 16477},
    {"Darkprog Pulse", "Psytrance Loops", "A spaced dark-progressive rolling sequence.", 16649},
    {"Alien Morse", "Psytrance Loops", "Gapped coded notes with a foreign voice.", 16811},
    {"Hyperdimensional", "Psytrance Loops", "Large interval jumps across an unstable tone.", 16993},
    {"Synaptic Cascade", "Psytrance Loops", "A cascading psychedelic note pattern.", 17159},
    {"Warp Drive", "Psytrance Loops", "Octave pressure and slide into hyperspace.", 17327},
    {"Bioluminescent", "Psytrance Loops", "A luminous minor sequence with alien feedback.", 17509},
    {"Broken Euclid", "Psytrance Loops", "Irregular gaps inside a repeating cycle.", 17669},
    {"Clockwork Shaman", "Psytrance Loops", "Accented triplet ritual with pitch slides.", 17839},
    {"Event Spiral", "Psytrance Loops", "An extreme interval loop at the galaxy edge.", 18013},
}};

int presetCategory (int index)
{
    const int d = std::clamp (index, 0, 95);
    // For example, d = 13 gives 2, d = 50 gives 8, and d = 95 gives 8 + 47 / 16 = 10.
    return d < 48 ? d / 6 : 8 + (d - 48) / 16;
}

const char* categoryName (int category)
{
    const int c = std::clamp (category, 0, numCategories - 1);
    // This is the inverse of presetCategory: the first sound of the category supplies the name, so
    // category 9 reads entry 64, "Stabs".
    const int first = c < 8 ? c * 6 : 48 + (c - 8) * 16;
    return presets[(size_t)first].category;
}

namespace
{
float clamp01 (float v) { return std::min (1.0f, std::max (0.0f, v)); }

// Eight macro levels that applyFirstEight copies into Controls.
struct CategoryValues
{
    float matter, alien, bloom, motion, resonator, shatter, halo, space;
};

// The row index is the category, which is also the species profile used for that category's core.
constexpr CategoryValues categoryValues[8] = {
    {0.55f, 0.22f, 0.72f, 0.2f, 0.2f, 0.0f, 0.6f, 0.32f},   {0.65f, 0.5f, 0.2f, 0.2f, 0.2f, 0.0f, 0.27f, 0.32f},
    {0.48f, 0.5f, 0.08f, 0.2f, 0.2f, 0.0f, 0.27f, 0.12f},   {0.68f, 0.28f, 0.58f, 0.2f, 0.2f, 0.0f, 0.6f, 0.32f},
    {0.6f, 0.52f, 0.68f, 0.2f, 0.2f, 0.25f, 0.27f, 0.32f},  {0.62f, 0.48f, 0.15f, 0.75f, 0.2f, 0.0f, 0.27f, 0.32f},
    {0.62f, 0.25f, 0.12f, 0.2f, 0.55f, 0.0f, 0.27f, 0.32f}, {0.72f, 0.8f, 0.3f, 0.2f, 0.2f, 0.33f, 0.27f, 0.32f},
};

// Category cat also picks species cat for makeCore, so the six sounds of a category share a
// profile and differ by seed and slot. Slot 0 keeps the base unchanged. Fields not written here,
// such as weird, acid and pattern, keep the values of the freshly built Controls.
void applyFirstEight (Controls& c, int d)
{
    const int cat = d / 6;
    const int slot = d % 6;
    auto& g = c.genes;
    // This reads c.seed, so the seed must already be stored. It replaces every gene before the
    // slot edits below adjust them.
    g = makeCore (cat, c.seed);

    const auto& v = categoryValues[cat];
    c.matter = v.matter;
    c.alien = v.alien;
    c.bloom = v.bloom;
    c.motion = v.motion;
    c.resonator = v.resonator;
    c.shatter = v.shatter;
    c.halo = v.halo;
    c.space = v.space;

    switch (slot)
    {
    // Multiplying by factors below 1 keeps these values in [0, 1] without clamping.
    case 1:
        c.matter *= 0.62f;
        g[8] *= 0.72f;
        g[23] *= 0.65f;
        c.halo *= 0.6f;
        break;
    case 2:
        // Additions are clamped because base genes can sit near 1 after jitter.
        c.matter = clamp01 (c.matter + 0.2f);
        g[5] = clamp01 (g[5] + 0.17f);
        g[8] = clamp01 (g[8] + 0.12f);
        c.space = 0.45f;
        break;
    case 3:
        // Fixed values for genes 11 to 14, with low halo, bloom and space, override the category
        // row.
        g[11] = 0.0f;
        g[12] = 0.14f;
        g[13] = 0.015f;
        g[14] = 0.13f;
        c.halo = 0.12f;
        c.bloom = 0.04f;
        c.space = 0.16f;
        break;
    case 4:
        c.motion = 0.45f;
        c.bloom = 0.83f;
        g[14] = 0.88f;
        g[15] = 0.88f;
        c.halo = 0.73f;
        c.space = 0.5f;
        break;
    case 5:
        c.alien = 0.87f;
        g[7] = clamp01 (g[7] + 0.25f);
        g[4] = clamp01 (g[4] + 0.16f);
        g[5] = clamp01 (g[5] + 0.22f);
        c.resonator = 0.61f;
        // d ≥ 24 means categories 4 to 7, so d = 29 gets 0.48 and d = 23 gets 0.14.
        c.shatter = d >= 24 ? 0.48f : 0.14f;
        break;
    default:
        break;
    }
}

// The shared baseline overwrites chosen genes and macros, and each block's branch then overrides
// some of them again; block 2 replaces weird, matter, alien and several genes. Every gene formula
// stays in [0, 1] for m in 0..15 without clamping. The largest, g[9] in block 0, reaches 15 ×
// 0.016 + 0.68 = 0.92.
void applyLastThree (Controls& c, int d)
{
    const int block = (d - 48) / 16; // 0 Acid, 1 Stabs, 2 Psytrance Loops
    const int m = (d - 48) % 16;
    // m4 and m8 repeat every four and eight sounds, while values built from mf rise across the
    // block. For m = 10: g[2] = 0.51 and g[12] = 0.21 from m4 = 2, matter 0.37 from m8 = 2, alien
    // 0.57 and weird 0.58.
    const int m4 = m % 4;
    const int m8 = m % 8;
    const auto mf = (float)m;
    auto& g = c.genes;

    // Acid uses species 2, Stabs species 6 and Psytrance Loops species 7.
    constexpr int profileOfBlock[3] = {2, 6, 7};
    g = makeCore (profileOfBlock[block], c.seed);

    g[0] = 0.08f;
    g[1] = 0.9f;
    g[2] = (float)m4 * 0.13f + 0.25f;
    g[3] = 0.008f;
    g[5] = mf * 0.015f + 0.1f;
    g[7] = 0.06f;
    g[11] = 0.0f;
    g[12] = (float)m4 * 0.035f + 0.14f;
    g[13] = 0.025f;
    g[14] = 0.13f;
    g[16] = 0.03f;
    c.matter = (float)m8 * 0.035f + 0.3f;
    c.alien = mf * 0.027f + 0.3f;
    c.weird = mf * 0.038f + 0.2f;
    c.motion = 0.15f;
    c.bloom = 0.055f;
    c.space = 0.15f;
    c.halo = 0.12f;
    c.resonator = 0.18f;

    if (block == 0)
    {
        c.acid = 1.0f;
        g[6] = 0.18f;
        g[8] = 0.4f;
        g[9] = mf * 0.016f + 0.68f;
        g[23] = 0.02f;
        c.modRoute = 3;
        c.bendRange = 12;
        c.modDepth = 0.9f;
        // Only m = 8..15, the entries named as loops, get a pattern, numbered 1 to 8; the first
        // eight acid sounds keep the default pattern.
        if (m >= 8)
            c.pattern = m - 7;
    }
    else if (block == 1)
    {
        // chord cycles through 1, 2 and 3 across the block. The upper eight stabs also get a
        // little acid, 0.18.
        c.chord = (m % 3) + 1;
        g[8] = (float)(m % 6) * 0.03f + 0.62f;
        g[9] = (float)(m % 5) * 0.08f + 0.3f;
        g[15] = 0.68f;
        c.matter = (float)(m % 5) * 0.07f + 0.5f;
        c.halo = 0.25f;
        c.space = 0.22f;
        c.modRoute = 1;
        c.modDepth = 0.8f;
        c.acid = m >= 8 ? 0.18f : 0.0f;
    }
    else
    {
        // Patterns run 9 to 24, following the acid loops' 1 to 8. Tempo steps through 144, 146 …
        // 152 with m % 5, so m = 7 gives 148.
        c.pattern = m + 9;
        c.tempo = (float)(144 + 2 * (m % 5));
        c.stepGate = (float)m8 * 0.04f + 0.35f;
        c.weird = mf * 0.03f + 0.45f;
        g[3] = (float)m4 * 0.035f + 0.025f;
        g[4] = mf * 0.04f + 0.2f;
        g[5] = (float)(m % 6) * 0.1f + 0.25f;
        g[6] = (float)(m % 6) * 0.08f + 0.3f;
        g[7] = (float)(m % 5) * 0.1f + 0.25f;
        g[8] = (float)(m % 5) * 0.07f + 0.6f;
        g[9] = (float)(m % 5) * 0.08f + 0.5f;
        g[13] = 0.12f;
        g[16] = (float)m4 * 0.08f + 0.12f;
        c.matter = 0.58f;
        c.alien = 0.65f;
        c.shatter = (float)m4 * 0.06f + 0.12f;
        c.resonator = 0.25f;
        // Acid is on at m = 0, 3, 6, 9, 12 and 15, and chord 2 at m = 3, 7, 11 and 15, so m = 3
        // and 15 get both.
        c.acid = m % 3 == 0 ? 0.65f : 0.0f;
        c.chord = m4 == 3 ? 2 : 0;
        c.modRoute = 4;
        c.bendRange = 12;
        c.modDepth = 0.65f;
    }
}
} // namespace

// Out-of-range indices clamp, so −5 builds sound 0 and 100 builds sound 95 (block 2, m = 15).
Controls presetControls (int index)
{
    const int d = std::clamp (index, 0, 95);
    Controls c;
    // The seed must be stored before either builder runs, because both pass c.seed to makeCore.
    c.seed = presets[(size_t)d].seed;
    if (d < 48)
        applyFirstEight (c, d);
    else
        applyLastThree (c, d);
    return c;
}
} // namespace kav
