-- Creates a session whose one MIDI track plays the instrument, then saves it.
-- Arguments: session folder, session name, plug-in format ("VST3" or "LV2").
local folder, name, format = arg[1], arg[2], arg[3]
local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3

assert (create_session (folder, name, 48000), "cannot create the session")
local instrument = ARDOUR.LuaAPI.new_plugin_info ("KAVELUNE", kind)
assert (not instrument:isnil (), "Ardour does not know the " .. format .. " instrument")

local tracks = Session:new_midi_track (
  ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
  false, instrument, nil, nil, 1, "KAVELUNE", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
assert (tracks:size () == 1, "cannot add the MIDI track")
local track = tracks:front ()
assert (track:nth_plugin (0):display_name () == "KAVELUNE", "the track has no instrument")

Session:save_state ("", false, false, false, false, false)
print ("SESSION SAVED")
close_session ()
