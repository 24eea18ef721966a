-- Drives Ardour's headless session interpreter (ardour7-lua) for ardour_session_check.py.
--
-- TESSALY_PHASE=create: a new 48 kHz session at 100 BPM with one MIDI track whose instrument is
-- Tessaly; exports bars 1 to 4 (8 s from the session start) as "plain", adds a Volume automation
-- lane that steps from 85 % down to 42.5 % at 4 s, exports again as "automated", saves.
-- TESSALY_PHASE=reopen: loads the saved session and exports it as TESSALY_EXPORT_NAME.
--
-- Each export is a 32-bit float WAV in $TESSALY_EXPORT_DIR/<name>/. Progress lines start with
-- "tessaly-host:" so the driver can tell a finished step from a hung one.

local function say(...)
  print("tessaly-host:", ...)
  io.stdout:flush()
end

local session_dir = assert(os.getenv("TESSALY_SESSION_DIR"), "TESSALY_SESSION_DIR")
local export_dir = assert(os.getenv("TESSALY_EXPORT_DIR"), "TESSALY_EXPORT_DIR")
local phase = assert(os.getenv("TESSALY_PHASE"), "TESSALY_PHASE")
local preset = assert(os.getenv("TESSALY_EXPORT_PRESET"), "TESSALY_EXPORT_PRESET")
local rate = 48000
local seconds = 8

-- The server is started by the driver; Ardour only connects to it.
assert(AudioEngine:set_backend("JACK", "", ""), "no JACK backend")

local function export(name)
  local folder = export_dir .. "/" .. name
  assert(os.execute("mkdir -p '" .. folder .. "'"), "cannot create " .. folder)
  local e = Session:simple_export()
  e:set_name(name)
  e:set_folder(folder)
  e:set_range(0, seconds * rate)
  assert(e:set_preset(preset), "export preset " .. preset .. " not found")
  assert(e:run_export(), "export " .. name .. " failed")
  say("exported", name)
end

local function tessaly_info()
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == ARDOUR.PluginType.VST3 and p.name == "Tessaly" then return p end
  end
  error("Ardour lists no VST3 plug-in named Tessaly")
end

if phase == "create" then
  assert(create_session(session_dir, "tessaly", rate), "cannot create the session")
  say("session", Session:nominal_sample_rate())

  local map = Temporal.TempoMap.fetch_writable()
  map:set_tempo(Temporal.Tempo(100, 100, 4), Temporal.timepos_t(0))
  Temporal.TempoMap.update(map)
  say("tempo", Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0)))

  local tracks = Session:new_midi_track(
    ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true,
    tessaly_info(), nil, nil, 1, "Tessaly", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  assert(tracks:size() == 1, "no MIDI track")
  local track = tracks:front()
  local insert = track:nth_plugin(0)
  assert(not insert:isnil(), "the track has no instrument")
  say("track", track:name(), insert:display_name())

  export("plain")

  -- Ardour shows a VST3 parameter in its plain units: Volume is 0..100 %.
  local volume = insert:to_insert():to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
  assert(not volume:isnil(), "no automation control for Volume")
  local lane = volume:alist()
  lane:add(Temporal.timepos_t(0), 85, false, false)
  lane:add(Temporal.timepos_t(4 * rate), 85, false, false)
  lane:add(Temporal.timepos_t(4 * rate + 480), 42.5, false, false)
  lane:add(Temporal.timepos_t(seconds * rate), 42.5, false, false)
  volume:set_automation_state(ARDOUR.AutoState.Play)
  say("automation", lane:size())

  export("automated")

  assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
  say("saved")
elseif phase == "reopen" then
  assert(load_session(session_dir, "tessaly"), "cannot load the session")
  say("session", Session:nominal_sample_rate())
  export(assert(os.getenv("TESSALY_EXPORT_NAME"), "TESSALY_EXPORT_NAME"))
else
  error("unknown phase " .. phase)
end

say("done")
close_session()
say("closed")
