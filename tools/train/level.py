#!/usr/bin/python3
"""Level-matches the eight trained models: scales each model's output by one linear factor (its
head scale, so every sample, bias included, scales alike and the error-to-signal ratio against
an equally scaled reference is unchanged) until its loudness, the trainer's measure (mean square
of the output on the held-out signal, in dB), is the level its slot is played at, and stores that
as the model's "loudness".

  level.py RESOURCES_DIR        (rewrites normal-1.json .. red-4.json in place)

The loudness the trainer stored is the model's natural level, so the factor follows from it
alone: output and head scale are proportional. The applied gain is kept in the model text's
metadata as "level_gain_db" (added up over runs; a second run changes nothing), so that the
report and the pack tests can scale the reference amplifier by the same factor. The engine
ignores that key.
"""
import json
import math
import os
import struct
import sys

# Loudness of each slot (dB), knob 0.25, 0.5, 0.75, 1.0: the levels the product's amp block and
# its level ranges are made for.
TARGETS_DB = {
    "normal": (-9.9526, -6.1391, -5.8252, -5.8621),
    "red": (-8.1203, -6.0115, -5.9519, -5.9857),
}


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def level_one(path, target_db):
    with open(path) as f:
        doc = json.load(f)
    metadata = doc.get("metadata") or {}
    loudness = metadata.get("loudness")
    if loudness is None:
        raise SystemExit(f"level.py: {path} has no loudness (the trainer stores it)")
    old_scale = doc["weights"][-1]
    new_scale = float32(old_scale * 10.0 ** ((target_db - loudness) / 20.0))
    gain_db = 20.0 * math.log10(new_scale / old_scale)
    doc["weights"][-1] = new_scale
    doc["config"]["head_scale"] = new_scale
    metadata["loudness"] = round(loudness + gain_db, 4)
    metadata["level_gain_db"] = round(metadata.get("level_gain_db", 0.0) + gain_db, 6)
    doc["metadata"] = metadata
    with open(path, "w") as f:
        f.write(json.dumps(doc, separators=(",", ":")))
    return loudness, metadata["loudness"], metadata["level_gain_db"]


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: level.py RESOURCES_DIR")
    for voicing, targets in TARGETS_DB.items():
        for k, target in enumerate(targets, start=1):
            path = os.path.join(sys.argv[1], f"{voicing}-{k}.json")
            before, after, total = level_one(path, target)
            print(f"{voicing}-{k}: loudness {before:.4f} -> {after:.4f} dB (gain {total:+.4f} dB in all)")


if __name__ == "__main__":
    main()
