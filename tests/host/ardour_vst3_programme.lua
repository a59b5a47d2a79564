ardour {
	["type"]    = "dsp",
	name        = "Vantrel3 Test Programme",
	category    = "Utility",
	license     = "MIT",
	author      = "Vantrel3 tests",
	description = [[Silence, then a full-scale 1 kHz cosine from a fixed timeline position while the transport rolls. The signal is a pure function of the timeline position, so a render's delay can be read off its output.]]
}

local kOnsetSample = 24000   -- where the tone starts on the timeline
local kToneHz = 1000
local kAmplitude = 1.0       -- 0 dBFS: the limiter must bring it under its ceiling

local sr = 48000

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	sr = rate
end

function dsp_run (ins, outs, n_samples)
	local pos = Session:transport_sample ()
	local rolling = Session:transport_rolling ()
	local a = {}
	for s = 1, n_samples do
		local t = pos + s - 1
		if rolling and t >= kOnsetSample then
			a[s] = kAmplitude * math.cos (2 * math.pi * kToneHz * (t - kOnsetSample) / sr)
		else
			a[s] = 0
		end
	end
	for c = 1, #outs do
		outs[c]:set_table (a, n_samples)
	end
end
