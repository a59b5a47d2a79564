-- Real-host check, first run: create a session, put the test tone and the VST2 plug-in on a
-- stereo bus, set three parameters, roll the transport, render the session offline and save.
-- Reads VANTREL_DIR (work folder) and VANTREL_PARAMS ("index=normalised,..."); prints
-- "latency N", "param I V" and the markers the shell script reads.
--
-- Ardour 7.3 may abort while it destroys an export object, so the collector is stopped, the
-- session that exported is never closed and the run ends with os.exit.
collectgarbage ("stop")

local dir = assert (os.getenv ("VANTREL_DIR"), "VANTREL_DIR not set")
local params = os.getenv ("VANTREL_PARAMS") or ""
local renderSamples = tonumber (os.getenv ("VANTREL_RENDER_SAMPLES") or "96000")
local kRate = 48000

-- Every exit stops the audio engine first: os.exit runs the library's static destructors, and
-- Ardour's process thread must not be running while they go.
local function quit (code)
	io.stdout:flush ()
	AudioEngine:stop ()
	os.exit (code)
end

local function fail (what)
	print ("FAIL: " .. what)
	quit (1)
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Silence")
if not create_session (dir .. "/session", "vst2", kRate) then fail ("create_session") end

local routes = Session:new_audio_route (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.Flag.AudioBus,
                                       ARDOUR.PresentationInfo.max_order)
if routes:size () ~= 1 then fail ("new_audio_route") end
local route = routes:front ()

local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Vantrel3 Test Tone")
if tone:isnil () then fail ("test tone script not found") end
if route:add_processor_by_index (tone, 0, nil, true) ~= 0 then fail ("insert test tone") end

local proc = ARDOUR.LuaAPI.new_plugin (Session, "Vantrel3", ARDOUR.PluginType.LXVST, "")
if proc:isnil () then fail ("Vantrel3 (LXVST) not found by the session") end
if route:add_processor_by_index (proc, 1, nil, true) ~= 0 then fail ("insert Vantrel3") end
local insert = proc:to_insert ()
local plugin = insert:plugin (0)
print (string.format ("plugin %s by %s, %d parameters", plugin:name (), plugin:maker (), plugin:parameter_count ()))

for index, value in string.gmatch (params, "(%d+)=([%d%.]+)") do
	if not ARDOUR.LuaAPI.set_processor_param (proc, tonumber (index), tonumber (value)) then
		fail ("set parameter " .. index)
	end
end

-- Roll for a moment so the plug-in runs and Ardour picks up its latency.
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (400000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)
print (string.format ("latency %d", insert:signal_latency ()))

for index = 0, plugin:parameter_count () - 1 do
	print (string.format ("param %d %.6f %s", index, ARDOUR.LuaAPI.get_processor_param (proc, index, true),
	                      plugin:parameter_label (index)))
end

if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("save_state") end
print ("saved")

local export = Session:simple_export ()
export:set_folder (dir .. "/render")
export:set_name ("render")
export:set_range (0, renderSamples)
if not export:set_preset ("6c0f7a4e-1d2b-4a5e-9c8d-7b3f2e1a0d11") then fail ("export preset") end
print ("export-started")
io.stdout:flush ()
if not export:run_export () then fail ("run_export") end
print ("export-finished")
io.stdout:flush ()
quit (0)
