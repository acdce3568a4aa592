-- Loads a session and bounces its MIDI track, instrument included, to "<bounce>%L.wav" and "<bounce>%R.wav" in the
-- session's audio folder (32-bit float, the session's native format). Given a preset, it first chooses that sound
-- through the host, sets one parameter the way the host's controls do, and saves the session, before it bounces.
-- Arguments: session folder, session name, plug-in format ("VST3" or "LV2"), seconds, bounce name,
-- then optionally: preset name, the parameter's display name (VST3), its property URI (LV2), its value.
--
-- A bounce, not a master-bus export: on this headless setup Ardour 7.3's Session:simple_export intermittently
-- corrupts its own heap (with Ardour's own synth as well), while the bounce runs the same track processing
-- in this thread. The session is saved before the bounce, never after: a saved session holding a region bounced by
-- the same process can abort Ardour's region loading when it is opened again.
local folder, name, format, seconds, bounce = arg[1], arg[2], arg[3], tonumber (arg[4]), arg[5]
local preset, parameterName, parameterUri, value = arg[6], arg[7], arg[8], tonumber (arg[9])
local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3

-- Ardour reads its plug-in cache only once an engine runs; the session has to find its instrument on load.
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start (false) == 0, "cannot start the dummy audio engine")
assert (not ARDOUR.LuaAPI.new_plugin_info ("KAVELUNE", kind):isnil (), "Ardour does not know the " .. format .. " instrument")
assert (load_session (folder, name), "cannot load the session")

-- Sets the instrument's parameter as the host's own control for it does: a VST3 parameter by index, an LV2
-- parameter as a plug-in property, which Ardour keeps as a property control.
local function setParameter (processor)
  local plugin = processor:to_insert ():plugin (0)
  if format == "VST3" then
    for i = 0, plugin:parameter_count () - 1 do
      if plugin:parameter_label (i) == parameterName then
        return ARDOUR.LuaAPI.set_processor_param (processor, i, value)
      end
    end
    return false
  end
  local propertyAutomation = 8 -- ARDOUR::PluginPropertyAutomation, which the Lua bindings leave out
  for id = 1, 5000 do
    local control = processor:to_automatable ():automation_control (Evoral.Parameter (propertyAutomation, 0, id), false)
    if not control:isnil () and control:name () == "property-" .. parameterUri then
      control:set_value (value, PBD.GroupControlDisposition.NoGroup)
      return true
    end
  end
  return false
end

local tracks = 0
for route in Session:get_tracks ():iter () do
  local track = route:to_track ()
  local instrument = track:nth_plugin (0)
  assert (instrument:display_name () == "KAVELUNE", "the instrument did not load with the session")
  local regions = 0
  for region in track:playlist ():region_list ():iter () do
    regions = regions + 1
  end
  assert (regions == 1, "the MIDI region did not load with the session")

  if preset then
    local plugin = instrument:to_insert ():plugin (0)
    local record = plugin:preset_by_label (preset)
    assert (record, "the host lists no preset \"" .. preset .. "\"")
    assert (plugin:load_preset (record), "the host could not load the preset \"" .. preset .. "\"")
    assert (setParameter (instrument), "the host has no control for \"" .. parameterName .. "\"")
    -- The host hands both to the instrument in its next processing cycles; only then does the state hold them.
    assert (ARDOUR.LuaAPI.wait_for_process_callback (8, 10000), "the audio engine does not run")
    assert (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
    print ("SOUND CHOSEN AND SAVED")
  end

  local length = math.floor (seconds * Session:nominal_sample_rate ())
  local bounced = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), track:main_outs (), false, bounce, false)
  assert (not bounced:isnil (), "the bounce failed")
  tracks = tracks + 1
end
assert (tracks == 1, "the session has no MIDI track")
print ("BOUNCED")
close_session ()
