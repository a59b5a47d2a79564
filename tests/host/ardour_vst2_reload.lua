-- Real-host check, second run: load the saved session, print the plug-in's parameters and
-- latency, then close the session (this run exports nothing, so closing is safe).
local dir = assert (os.getenv ("VANTREL_DIR"), "VANTREL_DIR not set")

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
if not load_session (dir .. "/session", "vst2") then fail ("load_session") end

local route = Session:route_by_name ("T")
if route:isnil () then fail ("route T missing after reload") end
local proc = route:nth_plugin (1)
if proc:isnil () then fail ("plug-in missing after reload") end
local plugin = proc:to_insert ():plugin (0)
print (string.format ("plugin %s by %s", plugin:name (), plugin:maker ()))
for index = 0, plugin:parameter_count () - 1 do
	print (string.format ("param %d %.6f %s", index, ARDOUR.LuaAPI.get_processor_param (proc, index, true),
	                      plugin:parameter_label (index)))
end
close_session ()
print ("closed")
quit (0)
