-- Headless Ardour session for the VST3 real-host test, run by ardour_vst3.sh through ardour7-lua.
-- VT_MODE=create: builds a session with the plug-in on a stereo route fed by the test programme,
--   renders it with the transport rolling, reports the latency with the limiter on and off, sets
--   every visible parameter to a value away from its default and saves.
-- VT_MODE=reload: loads that session and reports the plug-in's parameters and bypass state.
-- Lines starting with "RESULT" and "PARAM" are read by the shell script.
collectgarbage ("stop")  -- Ardour 7.3 may abort when the collector destroys an export object

local mode = os.getenv ("VT_MODE")
local dir = os.getenv ("VT_SESSION_DIR")
local name = "vantrel3"
local plugin_name = os.getenv ("VT_PLUGIN_NAME") or "Vantrel3"
local export_dir = os.getenv ("VT_EXPORT_DIR")
local export_preset = os.getenv ("VT_EXPORT_PRESET")
local export_samples = tonumber (os.getenv ("VT_EXPORT_SAMPLES") or "240000")

local function result (key, value) print ("RESULT " .. key .. " " .. tostring (value)) end
-- Every exit stops the audio engine first: os.exit runs the library's static destructors, and
-- Ardour's process thread must not be running while they go.
local function quit (code) io.stdout:flush (); AudioEngine:stop (); os.exit (code) end
local function fail (msg) print ("FAIL " .. msg); quit (2) end

-- Control index (Ardour's numbering of the plug-in's input controls) by parameter name.
local function controls (proc)
	local plug = proc:to_insert ():plugin (0)
	local map, names = {}, {}
	local n = 0
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (j) then
			if plug:parameter_is_input (j) then
				local label = plug:parameter_label (j)
				map[label] = n
				names[#names + 1] = label
			end
			n = n + 1
		end
	end
	return map, names
end

local function run_for (seconds)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
end

local function roll (seconds)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	run_for (seconds)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_for (0.2)
end

local function latency (proc)
	return proc:to_plugininsert ():signal_latency ()
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Silence")

-- Values the create run stores and the reload run must find; all differ from the defaults.
local saved_values = {
	["Measurement Mode"] = 2, ["Sync Off/On"] = 0, ["Mono Off/On"] = 1,
	["MatchMode relative/absolute"] = 1, ["Target Level"] = -16, ["TP Ceiling"] = -2,
	["Match Gain"] = 3.5, ["Limiter off/on"] = 0,
}

if mode == "create" then
	if not create_session (dir, name, 48000) then fail ("create_session") end
	local routes = Session:new_audio_route (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
	local route = routes:front ()
	if route:isnil () then fail ("new_audio_route") end

	local gen = ARDOUR.LuaAPI.new_luaproc (Session, "Vantrel3 Test Programme")
	if gen:isnil () then fail ("test programme processor not found") end
	route:add_processor_by_index (gen, 0, nil, true)

	local proc = ARDOUR.LuaAPI.new_plugin (Session, plugin_name, ARDOUR.PluginType.VST3, "")
	if proc:isnil () then fail ("plug-in " .. plugin_name .. " not found") end
	if route:add_processor_by_index (proc, 1, nil, true) ~= 0 then fail ("add_processor_by_index") end
	local pi = proc:to_plugininsert ()
	result ("inputs", pi:input_streams ():n_audio ())
	result ("outputs", pi:output_streams ():n_audio ())

	local map, names = controls (proc)
	result ("controls", #names)
	for i, label in ipairs (names) do
		print ("PARAM default " .. label .. " = " .. tostring (ARDOUR.LuaAPI.get_processor_param (proc, map[label], true)))
	end

	roll (1.0)
	result ("latency_limiter_on", latency (proc))

	-- Offline render with the transport rolling from 0.
	print ("export-started"); io.stdout:flush ()
	local ex = Session:simple_export ()
	ex:set_folder (export_dir)
	ex:set_name ("render")
	ex:set_range (0, export_samples)
	if not ex:set_preset (export_preset) then fail ("export preset") end
	if not ex:run_export () then fail ("run_export") end
	print ("export-finished"); io.stdout:flush ()

	if map["Limiter off/on"] == nil then fail ("no control \"Limiter off/on\"") end
	ARDOUR.LuaAPI.set_processor_param (proc, map["Limiter off/on"], 0)
	roll (1.0)
	result ("latency_limiter_off", latency (proc))

	for label, value in pairs (saved_values) do
		if map[label] == nil then fail ("no control \"" .. label .. "\"") end
		ARDOUR.LuaAPI.set_processor_param (proc, map[label], value)
	end
	roll (0.5)
	for i, label in ipairs (names) do
		print ("PARAM saved " .. label .. " = " .. tostring (ARDOUR.LuaAPI.get_processor_param (proc, map[label], true)))
	end
	result ("active", proc:active () and 1 or 0)
	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("save_state") end
	result ("saved", 1)
	quit (0)  -- never close a session that exported (Ardour 7.3 may abort there)
elseif mode == "reload" then
	if not load_session (dir, name) then fail ("load_session") end
	local route = Session:route_by_name ("T")
	if route:isnil () then fail ("route T missing") end
	local proc = route:nth_plugin (1)
	if proc:isnil () or proc:display_name () ~= plugin_name then
		proc = route:nth_plugin (0)
	end
	if proc:isnil () then fail ("plug-in missing after reload") end
	result ("plugin", proc:display_name ())
	roll (0.5)
	local map, names = controls (proc)
	for i, label in ipairs (names) do
		print ("PARAM loaded " .. label .. " = " .. tostring (ARDOUR.LuaAPI.get_processor_param (proc, map[label], true)))
	end
	result ("active", proc:active () and 1 or 0)
	result ("latency_after_reload", latency (proc))
	close_session ()
	result ("closed", 1)
	quit (0)
else
	fail ("VT_MODE must be create or reload")
end
