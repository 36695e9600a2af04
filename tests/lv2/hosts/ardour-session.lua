-- Run by ardour7-lua: makes an Ardour session that plays a plug-in, for
-- ardour7-export to render. With the "None (Dummy)" backend's pink noise on
-- the input, it records a take onto a mono track that has the plug-in as its
-- first insert, then places the take one second into the session (Ardour
-- declicks the start of playback; the second of silence takes that) without
-- region fades, so that the export from the session's start is the plug-in's
-- output, on the master bus, from sample 48000 on. Prints "session done" at
-- the end; stops with an error before that when Ardour's scan does not list the plug-in, new_plugin gives
-- nil, the insert's inputs and outputs differ from the expected ones, or a
-- control value does not read back.
--
-- The environment says what to do:
--   ARDOUR_TEST_SESSION   the session folder to create (the snapshot is "take")
--   ARDOUR_TEST_URI       the plug-in's URI
--   ARDOUR_TEST_AUDIO     "INPUTS OUTPUTS": the insert's expected audio ports
--   ARDOUR_TEST_CONTROLS  the control inputs' values in port order, space-separated
local folder = assert(os.getenv("ARDOUR_TEST_SESSION"), "ARDOUR_TEST_SESSION")
local uri = assert(os.getenv("ARDOUR_TEST_URI"), "ARDOUR_TEST_URI")
local inputs, outputs = string.match(os.getenv("ARDOUR_TEST_AUDIO") or "", "^(%d+) (%d+)$")
assert(inputs, "ARDOUR_TEST_AUDIO is not 'INPUTS OUTPUTS'")
local rate = 48000

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
backend:set_device_name("Pink Noise")
AudioEngine:set_sample_rate(rate)
assert(create_session(folder, "take", rate), "cannot create the session")

local listed = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.unique_id == uri and p.type == ARDOUR.PluginType.LV2 then listed = true end
end
assert(listed, "Ardour's plug-in scan does not list " .. uri)

local track = Session:new_audio_track(1, 2, nil, 1, "take", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "ARDOUR.LuaAPI.new_plugin gives nil for " .. uri)
assert(track:add_processor_by_index(plugin, 0, nil, true), "the track does not take the plug-in")
local insert = plugin:to_insert()
local ins, outs = insert:natural_input_streams():n_audio(), insert:natural_output_streams():n_audio()
print(string.format("%s: %d audio inputs, %d audio outputs", uri, ins, outs))
assert(ins == tonumber(inputs) and outs == tonumber(outputs),
  string.format("expected %s audio inputs and %s outputs", inputs, outputs))

-- No panning between the plug-in and the master bus.
track:panner_shell():set_bypassed(true)

local n = 0
for value in string.gmatch(os.getenv("ARDOUR_TEST_CONTROLS") or "", "%S+") do
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, n, tonumber(value)), "cannot set control " .. n)
  -- Ardour keeps control values as floats.
  local want = string.unpack("f", string.pack("f", tonumber(value)))
  local got = ARDOUR.LuaAPI.get_processor_param(plugin, n, true)
  assert(got == want, string.format("control %d reads %s, set %s", n, tostring(got), value))
  n = n + 1
end

-- Record two seconds of the backend's noise.
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(2000000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

local regions = track:playlist():region_list()
assert(regions:size() == 1, "recorded " .. regions:size() .. " regions, expected 1")
local region
for r in regions:iter() do region = r end
local audio = region:to_audioregion()
audio:set_fade_in_active(false)
audio:set_fade_out_active(false)
region:set_position(Temporal.timepos_t(rate))
Session:locations():session_range_location():set(Temporal.timepos_t(0),
  Temporal.timepos_t(rate + region:length():samples()))
print(string.format("take: %d samples at sample %d", region:length():samples(), rate))
Session:save_state("", false, false, false, false, false)
close_session()
-- ardour7-lua exits with status 0 after an error too: the caller looks for this line.
print("session done")
