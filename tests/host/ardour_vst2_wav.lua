-- Reads a 32-bit float WAV file (VANTREL_WAV) and prints its frame count, the first frame in
-- which any channel leaves silence, and the sample peak over all channels:
-- "wav frames F channels C rate R onset N peak P".
local path = assert (os.getenv ("VANTREL_WAV"), "VANTREL_WAV not set")
local kSilence = 1e-6

local f = assert (io.open (path, "rb"))
local d = f:read ("a")
f:close ()
assert (d:sub (1, 4) == "RIFF" and d:sub (9, 12) == "WAVE", "not a WAV file")

local pos, channels, rate, bits, format, dataPos, dataBytes = 13
while pos + 8 <= #d do
	local id, size = d:sub (pos, pos + 3), string.unpack ("<I4", d, pos + 4)
	if id == "fmt " then
		format, channels, rate = string.unpack ("<I2I2I4", d, pos + 8)
		bits = string.unpack ("<I2", d, pos + 22)
	elseif id == "data" then
		dataPos, dataBytes = pos + 8, math.min (size, #d - pos - 7)
	end
	pos = pos + 8 + size + (size % 2)
end
assert (dataPos and bits == 32 and (format == 3 or format == 0xFFFE), "not a 32-bit float WAV")

local frames = dataBytes // (4 * channels)
local onset, peak, p = -1, 0.0, dataPos
for n = 0, frames - 1 do
	for _ = 1, channels do
		local v = math.abs (string.unpack ("<f", d, p))
		p = p + 4
		if v > peak then peak = v end
		if onset < 0 and v > kSilence then onset = n end
	end
end
print (string.format ("wav frames %d channels %d rate %d onset %d peak %.6f", frames, channels, rate, onset, peak))
