-- Headless session for the GUI check of the editor, run by ardour_gui_editor.sh through
-- ardour7-lua: one stereo track with the plug-in (VT_PLUGIN_TYPE "VST3" or "LXVST"), saved.
local here = debug.getinfo (1, "S").source:match ("^@(.*)/") or "."
dofile (here .. "/ardour_gui_track.lua")
Session:save_state ("", false, false, false, false, false)
print ("RESULT saved 1")
close_session ()
