#!/usr/bin/python3
"""Measures the trained models with the product's C++ engine (refamp_render) and writes REPORT.md:
per model the error-to-signal ratio against the reference amplifier on the whole held-out signal,
the output level, and the harmonic content of a 220 Hz tone at a normal playing level.

  report.py --work WORK_DIR --bin BIN_DIR --resources resources/amp --out REPORT.md
"""
import argparse
import json
import os
import subprocess

import numpy as np

RATE = 48000


def db(x):
    return 10.0 * np.log10(max(x, 1e-20))


def render(bin_dir, model, number, inp, out):
    subprocess.run([os.path.join(bin_dir, "refamp_render"), model, str(number), inp, out], check=True)
    return np.fromfile(out, dtype=np.float32).astype(np.float64)


def harmonics(y, hz=220.0, count=6):
    """Levels of harmonics 2..count relative to the fundamental (dB) and the THD (ratio)."""
    y = y[RATE // 2:]
    spectrum = np.abs(np.fft.rfft(y * np.hanning(len(y))))
    bin_hz = RATE / len(y)
    amp = [spectrum[int(round(k * hz / bin_hz)) - 3:int(round(k * hz / bin_hz)) + 4].max() for k in range(1, count + 1)]
    rel = [20 * np.log10(a / amp[0] + 1e-12) for a in amp[1:]]
    thd = np.sqrt(sum(a * a for a in amp[1:])) / amp[0]
    return rel, thd


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    tone = (0.25 * np.sin(2 * np.pi * 220.0 * np.arange(RATE) / RATE)).astype(np.float32)
    tone_path = os.path.join(args.work, "tone220.f32")
    tone.tofile(tone_path)
    held = os.path.join(args.work, "heldout_di.f32")
    tmp = os.path.join(args.work, "report_out.f32")

    rows = []
    for voicing, resource, target in (("normal", 1, 0.01), ("red", 2, 0.03)):
        pack = os.path.join(args.resources, f"{voicing}.vnfw")
        for k in range(1, 5):
            ref = np.fromfile(os.path.join(args.work, f"heldout_{voicing}-{k}.f32"), dtype=np.float32).astype(np.float64)
            y = render(args.bin, pack, k, held, tmp)
            esr = np.sum((y - ref) ** 2) / np.sum(ref ** 2)
            with open(os.path.join(args.resources, f"{voicing}-{k}.json")) as f:
                loud = json.load(f)["metadata"]["loudness"]
            ref_tone = subprocess.run([os.path.join(args.bin, "refamp"), voicing, str(0.25 * k), tone_path, tmp], check=True)
            rel_ref, thd_ref = harmonics(np.fromfile(tmp, dtype=np.float32).astype(np.float64))
            rel, thd = harmonics(render(args.bin, pack, k, tone_path, tmp))
            rows.append(dict(voicing=voicing, resource=resource, k=k, esr=esr, target=target,
                             level=db(np.mean(y ** 2)), ref_level=db(np.mean(ref ** 2)), loud=loud,
                             peak=np.abs(y).max(), thd=thd, thd_ref=thd_ref, rel=rel))
            print(f"{voicing}-{k}: ESR {esr:.5f} level {rows[-1]['level']:.2f} dB THD {thd:.3f}", flush=True)

    lines = [
        "# Amp-model packs: measured figures",
        "",
        "Made by `tools/training/regenerate.sh` (reference amplifier `tools/refamp`, DI generator",
        "`refamp_di`, trainer `tools/training/train.py`, packs by `modeltool pack`). All figures",
        "below are measured by the product's C++ engine (`refamp_render`, the model run as a model",
        "set runs it: prepared, warmed up on silence, blocks of 512 frames) on the held-out DI",
        "signal (seed 2, 20 s), which no model saw in training.",
        "",
        "- ESR: error-to-signal ratio against the reference amplifier at the model's gain",
        "  (0.25, 0.5, 0.75, 1.0), sum of squared error over sum of squared reference.",
        "- Level: RMS of the model's output on the held-out signal (the pack is played 15.6 dB",
        "  lower); loudness is the value stored in the model (the same measure by the trainer).",
        "- Harmonics: a 220 Hz sine of peak 0.25 (a normally played note), harmonics 2 to 6",
        "  relative to the fundamental; THD of the model and of the reference amplifier.",
        "",
        "| pack | model (gain) | ESR | target | level dB | reference level dB | loudness dB | peak | THD model | THD reference | h2 | h3 | h4 | h5 | h6 |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        ok = "" if r["esr"] <= r["target"] else " (over)"
        lines.append(
            f"| {r['resource']} {r['voicing']} | {r['k']} ({0.25 * r['k']:.2f}) | {r['esr']:.4f}{ok} | {r['target']} | "
            f"{r['level']:.2f} | {r['ref_level']:.2f} | {r['loud']:.2f} | {r['peak']:.2f} | {r['thd']:.3f} | {r['thd_ref']:.3f} | "
            + " | ".join(f"{v:.1f}" for v in r["rel"]) + " |")
    notes_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report-notes.md")
    if os.path.exists(notes_path):
        with open(notes_path) as f:
            lines += ["", f.read().rstrip()]
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
