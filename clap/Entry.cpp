/*
 * Exposes the single CLAP plug-in this library holds. The entry's get_factory answers only the
 * plug-in factory ID, the factory lists exactly one descriptor, and it creates an Instance only
 * for that descriptor's ID and a host whose CLAP version is compatible.
 */
#include "Instance.h"

#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <cstring>

namespace kavclap
{
namespace
{
// Null-terminated, as CLAP feature lists must be.
const char* features[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER, CLAP_PLUGIN_FEATURE_STEREO,
                          nullptr};

const clap_plugin_factory_t factory{
    [] (const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, std::uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0 ||
            !clap_version_is_compatible (host->clap_version))
            return nullptr;
        // From here on the host owns the Instance and hands it back through the plugin's destroy.
        return (new Instance (host))->plugin();
    }};
} // namespace

const clap_plugin_descriptor_t descriptor{CLAP_VERSION_INIT,
                                          KAV_CLAP_ID,
                                          "KAVELUNE",
                                          "Kavelune Audio",
                                          "https://kavelune.audio",
                                          "",
                                          "",
                                          KAV_VERSION,
                                          "Polyphonic mutation-galaxy synthesiser",
                                          features};
} // namespace kavclap

extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry{
    // init always succeeds and deinit does nothing, so nothing is set up per load.
    CLAP_VERSION_INIT, [] (const char*) { return true; }, [] {},
    [] (const char* id) -> const void*
    { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kavclap::factory : nullptr; }};
