-- Headless session for ardour_gui_presets.sh, run through ardour7-lua: one stereo track with the
-- plug-in (VT_PLUGIN_TYPE "VST3" or "LXVST") whose measurement mode, target level and ceiling are
-- set as a user had them (Dialog, -25.2, 0.0) through Ardour, then saved.
local here = debug.getinfo (1, "S").source:match ("^@(.*)/") or "."
local vst2 = os.getenv ("VT_PLUGIN_TYPE") == "LXVST"
local proc, fail = dofile (here .. "/ardour_gui_track.lua")
-- Ardour's parameter index (VST2: the plug-in's; VST3: automatable parameters only), plain
-- value, range. VST2 parameters are set normalised in Ardour, VST3 ones plain.
local settings = vst2 and { {2, 4.0, 0.0, 4.0}, {6, -25.2, -72.0, 0.0}, {7, 0.0, -24.0, 0.0} }
                      or { {0, 4.0, 0.0, 4.0}, {4, -25.2, -72.0, 0.0}, {5, 0.0, -24.0, 0.0} }
for _, s in ipairs (settings) do
  local value = vst2 and (s[2] - s[3]) / (s[4] - s[3]) or s[2]
  if not ARDOUR.LuaAPI.set_processor_param (proc, s[1], value) then fail ("set_processor_param " .. s[1]) end
end
Session:save_state ("", false, false, false, false, false)
print ("RESULT saved 1")
close_session ()
