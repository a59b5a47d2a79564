-- Shared by the headless sessions of the GUI rigs (ardour_gui_session.lua,
-- ardour_gui_presets_session.lua), loaded with dofile: makes the session "gui" in VT_SESSION_DIR on
-- the Dummy backend with one stereo track holding the plug-in (VT_PLUGIN_TYPE "VST3" or "LXVST").
-- Returns the plug-in's processor and the function that reports a failure and stops.
local dir = os.getenv ("VT_SESSION_DIR")
local kind = os.getenv ("VT_PLUGIN_TYPE") == "LXVST" and ARDOUR.PluginType.LXVST or ARDOUR.PluginType.VST3
local function fail (msg) print ("FAIL " .. msg); io.stdout:flush (); os.exit (2) end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Silence")
if not create_session (dir, "gui", 48000) then fail ("create_session") end
local tracks = Session:new_audio_track (2, 2, nil, 1, "Programme", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
if track:isnil () then fail ("new_audio_track") end
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Vantrel3", kind, "")
if proc:isnil () then fail ("plug-in not found") end
if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("add_processor_by_index") end
return proc, fail
