-- Run by ardour7-lua: makes an Ardour session that plays a plug-in, for
-- ardour7-export to render. With the "None (Dummy)" backend's pink noise on
-- the input, it records a take onto a mono track that has the plug-in as its
-- first insert, then places the take one second into the session (Ardour
-- declicks the start of playback; the second of silence takes that) without
-- region fades, so that the export from the session's start is the plug-in's
-- output, on the master bus, from sample 48000 on. Before that it compares
-- Ardour's view of the plug-in's LV2 facts (its class, maintainer, comments,
-- ports' descriptors, units, scale points, port groups and presets) with the
-- expected one. Prints "session done" at the end; stops with an error before
-- that when Ardour's scan does not list the plug-in, new_plugin gives nil,
-- the insert's inputs and outputs differ from the expected ones, a fact
-- differs, or a control value does not read back.
--
-- The environment says what to do:
--   ARDOUR_TEST_SESSION   the session folder to create (the snapshot is "take")
--   ARDOUR_TEST_URI       the plug-in's URI
--   ARDOUR_TEST_AUDIO     "INPUTS OUTPUTS": the insert's expected audio ports
--   ARDOUR_TEST_CONTROLS  the control inputs' values in port order, space-separated
--   ARDOUR_TEST_FACTS     the file of expected facts (ardour-facts.lua), which
--                         has an entry for ARDOUR_TEST_URI
local folder = assert(os.getenv("ARDOUR_TEST_SESSION"), "ARDOUR_TEST_SESSION")
local uri = assert(os.getenv("ARDOUR_TEST_URI"), "ARDOUR_TEST_URI")
local inputs, outputs = string.match(os.getenv("ARDOUR_TEST_AUDIO") or "", "^(%d+) (%d+)$")
assert(inputs, "ARDOUR_TEST_AUDIO is not 'INPUTS OUTPUTS'")
local facts_file = assert(os.getenv("ARDOUR_TEST_FACTS"), "ARDOUR_TEST_FACTS")
local rate = 48000

-- Ardour keeps control values and ranges as floats.
local function float(value) return string.unpack("f", string.pack("f", value)) end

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

-- The facts, as Ardour shows them.
local facts = assert(assert(loadfile(facts_file))()[uri], "no expected facts for " .. uri)
local function expect(what, got, want)
  assert(got == want, string.format("%s: Ardour shows %s, expected %s", what, tostring(got), tostring(want)))
end
local lv2 = insert:plugin(0)
local info = lv2:get_info()
expect("class", info.category, facts.class)
expect("creator", info.creator, facts.creator)
expect("comment", lv2:get_docs(), facts.comment or "")
local controls, ranges = 0, {}
for port = 0, lv2:parameter_count() - 1 do
  local want = assert(facts.ports[port], "no expected facts for port " .. port)
  local _, result = lv2:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
  local got = result[2]
  local name = string.format("port %d", port)
  expect(name .. " label", got.label, want.label)
  name = string.format("port %d (%s)", port, want.label)
  expect(name .. " comment", lv2:get_parameter_docs(port), want.comment or "")
  expect(name .. " unit's format", got.print_fmt, want.print_fmt or "")
  local control = lv2:parameter_is_input(port) and lv2:parameter_is_control(port)
  expect(name .. " is a control input", control, want.control ~= nil)
  if control then
    controls = controls + 1
    local c = want.control
    ranges[controls] = {float(c.lower), float(c.upper)}
    expect(name .. " lower", got.lower, float(c.lower))
    expect(name .. " upper", got.upper, float(c.upper))
    expect(name .. " default", got.normal, float(c.normal))
    for _, flag in ipairs({"logarithmic", "integer_step", "toggled", "enumeration"}) do
      expect(name .. " " .. flag, got[flag], c[flag] or false)
    end
    local points = ARDOUR.LuaAPI.desc_scale_points(got)
    local wanted = c.scale_points or {}
    for label, value in pairs(wanted) do
      expect(name .. " scale point " .. label, points[label], float(value))
    end
    for label in pairs(points) do
      assert(wanted[label], name .. ": unexpected scale point " .. label)
    end
  end
end
for j = 0, outs - 1 do
  local port = lv2:describe_io_port(ARDOUR.DataType("audio"), false, j)
  expect(string.format("audio output %d (%s) group", j, port.name), port.group_name, facts.groups[j + 1] or port.name)
end
local presets = 0
for preset in info:get_presets(false):iter() do
  local values = facts.presets[preset.label]
  assert(values, "unexpected preset " .. preset.label)
  presets = presets + 1
  -- Each control starts away from the preset's value, so a value the preset
  -- lacks does not pass for one an earlier preset left.
  for n = 0, controls - 1 do
    local lower, upper = table.unpack(ranges[n + 1])
    local away = float(values[n + 1]) == lower and upper or lower
    assert(ARDOUR.LuaAPI.set_processor_param(plugin, n, away), "cannot set control " .. n)
  end
  assert(lv2:load_preset(lv2:preset_by_label(preset.label)), "cannot load preset " .. preset.label)
  for n = 0, controls - 1 do
    expect(string.format("preset %s control %d", preset.label, n),
      ARDOUR.LuaAPI.get_processor_param(plugin, n, true), float(values[n + 1]))
  end
end
for label in pairs(facts.presets) do
  assert(lv2:preset_by_label(label), "Ardour lists no preset " .. label)
end
print(string.format("facts: as expected, %d ports, %d control inputs, %d presets", lv2:parameter_count(), controls, presets))

-- No panning between the plug-in and the master bus.
track:panner_shell():set_bypassed(true)

local n = 0
for value in string.gmatch(os.getenv("ARDOUR_TEST_CONTROLS") or "", "%S+") do
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, n, tonumber(value)), "cannot set control " .. n)
  local want = float(tonumber(value))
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
