-- Loads a session and bounces its MIDI track, instrument included, to "render%L.wav" and "render%R.wav" in the
-- session's audio folder (32-bit float, the session's native format).
-- Arguments: session folder, session name, plug-in format ("VST3" or "LV2"), seconds.
--
-- A bounce, not a master-bus export: on this headless setup Ardour 7.3's Session:simple_export intermittently
-- corrupts its own heap (with Ardour's own synth as well), while the bounce runs the same track processing
-- in this thread.
local folder, name, format, seconds = arg[1], arg[2], arg[3], tonumber (arg[4])
local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3

-- Ardour reads its plug-in cache only once an engine runs; the session has to find its instrument on load.
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start (false) == 0, "cannot start the dummy audio engine")
assert (not ARDOUR.LuaAPI.new_plugin_info ("KAVELUNE", kind):isnil (), "Ardour does not know the " .. format .. " instrument")
assert (load_session (folder, name), "cannot load the session")

local tracks = 0
for route in Session:get_tracks ():iter () do
  local track = route:to_track ()
  assert (track:nth_plugin (0):display_name () == "KAVELUNE", "the instrument did not load with the session")
  local regions = 0
  for region in track:playlist ():region_list ():iter () do
    regions = regions + 1
  end
  assert (regions == 1, "the MIDI region did not load with the session")

  local length = math.floor (seconds * Session:nominal_sample_rate ())
  local bounced = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), track:main_outs (), false, "render", false)
  assert (not bounced:isnil (), "the bounce failed")
  tracks = tracks + 1
end
assert (tracks == 1, "the session has no MIDI track")
print ("BOUNCED")
close_session ()
