-- Loads a session and exports its master bus to "render.wav" as 32-bit float.
-- Arguments: session folder, session name, plug-in format ("VST3" or "LV2"), output folder, seconds.
local folder, name, format, output, seconds = arg[1], arg[2], arg[3], arg[4], tonumber (arg[5])
local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3

-- Ardour reads its plug-in cache only once an engine runs; the session has to find its instrument on load.
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start (false) == 0, "cannot start the dummy audio engine")
assert (not ARDOUR.LuaAPI.new_plugin_info ("KAVELUNE", kind):isnil (), "Ardour does not know the " .. format .. " instrument")
assert (load_session (folder, name), "cannot load the session")

local regions = 0
for track in Session:get_tracks ():iter () do
  assert (track:nth_plugin (0):display_name () == "KAVELUNE", "the instrument did not load with the session")
  for region in track:to_track ():playlist ():region_list ():iter () do
    regions = regions + 1
  end
end
assert (regions == 1, "the MIDI region did not load with the session")

local export = Session:simple_export ()
assert (export:set_preset ("5f0a9c3e-2b7d-4e81-8c6a-1d4e9b2f7a03"), "the float WAV export preset is missing")
export:set_folder (output)
export:set_name ("render")
export:set_range (0, math.floor (seconds * Session:nominal_sample_rate ()))
assert (export:check_outputs (), "the master bus has no outputs")
assert (export:run_export (), "the export failed")
print ("EXPORTED")
export = nil
close_session ()
