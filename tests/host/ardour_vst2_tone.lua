ardour {
	["type"]    = "dsp",
	name        = "Vantrel3 Test Tone",
	category    = "Utility",
	license     = "MIT",
	author      = "Vantrel3 tests",
	description = [[Stereo test signal for the real-host test: silence before the onset, then a 1 kHz cosine at full scale. Every sample is a function of the timeline position alone, so an offline render shows the true delay of whatever follows on the route.]]
}

-- Onset of the tone on the timeline, in samples, and its frequency and amplitude.
local kOnsetSamples = 24000
local kToneHz = 1000
local kAmplitude = 1.0

local rate = 48000

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (sampleRate)
	rate = sampleRate
end

function dsp_run (ins, outs, n_samples)
	local start = Session:transport_sample ()
	local block = {}
	for s = 1, n_samples do
		local t = start + s - 1
		if t < kOnsetSamples then
			block[s] = 0
		else
			block[s] = kAmplitude * math.cos (2 * math.pi * kToneHz * (t - kOnsetSamples) / rate)
		end
	end
	for c = 1, #outs do
		outs[c]:set_table (block, n_samples)
	end
end
