#!/usr/bin/env python3
"""Checks the plug-in's three carried parameters as a saved Ardour session holds them: Ardour's own
controllable values (plain values for VST3, normalised ones for VST2) and the values in the
plug-in's saved state (its parameter XML) must both equal the expected plain values.
With "state-only" after the values, Ardour's own values are printed but not checked.
Usage: ardour_session_params.py gui.ardour VST3|LXVST mode target ceiling [state-only]"""
import base64
import re
import sys
import xml.etree.ElementTree as ET

NAMES = ["Measurement Mode", "Target Level", "TP Ceiling"]
RANGES = [(0.0, 4.0), (-72.0, 0.0), (-24.0, 0.0)]

session, fmt = sys.argv[1], sys.argv[2]
expected = [float(v) for v in sys.argv[3:6]]
state_only = sys.argv[6:7] == ["state-only"]
root = ET.parse(session).getroot()
proc = next(p for p in root.iter("Processor") if p.get("name", "").startswith("Vantrel3"))
ardour = {c.get("name"): float(c.get("value")) for c in proc.iter("Controllable") if c.get("name") in NAMES}
state = {}
for el in proc.iter():
    texts = [(el.text or "").strip()] + [v for v in el.attrib.values() if len(v) >= 64]
    for text in texts:
        if len(text) < 64:
            continue
        try:
            raw = base64.b64decode(text, validate=False)
        except Exception:
            continue
        for name, val in re.findall(rb'<Param name="([^"]+)" val="([^"]+)"', raw):
            if name.decode() in NAMES:
                state[name.decode()] = float(val)
ok = True
for name, value, (lo, hi) in zip(NAMES, expected, RANGES):
    host_value = value if fmt == "VST3" else (value - lo) / (hi - lo)
    a, s = ardour.get(name), state.get(name)
    good = s is not None and abs(s - value) < 1e-4
    good = good and (state_only or (a is not None and abs(a - host_value) < 1e-4))
    print(f"{fmt} {name}: Ardour {a} (expected {host_value:g}), plug-in state {s} (expected {value:g})"
          + ("" if good else "  <-- differs"))
    ok = ok and good
sys.exit(0 if ok else 1)
