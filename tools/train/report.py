#!/usr/bin/python3
"""Measures the trained models with the product's C++ engine (refamp_render) and writes REPORT.md
and its figure (harmonics.svg, next to it):
  - per model the error-to-signal ratio against the reference amplifier on the whole held-out
    signal and on the test excerpt (the loudest two seconds of it, tests/tools/fixtures),
  - the output level,
  - the harmonic content: THD of a 220 Hz tone at three playing levels, and the breakup level
    (the softest tone whose THD reaches 10 %), for the model and for the reference,
  - the harmonic spectrum of a normally played 220 Hz note (the figure).

  report.py --work WORK_DIR --bin BIN_DIR --resources resources/amp --fixtures tests/tools/fixtures
            --out resources/models/REPORT.md
"""
import argparse
import json
import os
import subprocess

import numpy as np

RATE = 48000
TONE_HZ = 220.0
NORMAL_NOTE = 0.25                      # peak of a normally played note at the DI
TONE_LEVELS_DB = (-12.0, 0.0, 6.0)      # the THD columns, relative to a normal note
BREAKUP_SCAN_DB = np.arange(-48.0, 12.1, 1.5)
BREAKUP_THD = 0.1
HARMONICS = 10


def db(x):
    return 10.0 * np.log10(max(x, 1e-20))


def render(bin_dir, model, number, inp, out):
    subprocess.run([os.path.join(bin_dir, "refamp_render"), model, str(number), inp, out], check=True)
    return np.fromfile(out, dtype=np.float32).astype(np.float64)


def reference(bin_dir, voicing, gain, inp, out):
    subprocess.run([os.path.join(bin_dir, "refamp"), voicing, str(gain), inp, out], check=True)
    return np.fromfile(out, dtype=np.float32).astype(np.float64)


def harmonics(y, hz=TONE_HZ, count=HARMONICS):
    """Levels of harmonics 2..count relative to the fundamental (dB) and the THD (ratio), measured
    on the second half of a tone (the first half lets the amplifier settle)."""
    y = y[len(y) // 2:]
    spectrum = np.abs(np.fft.rfft(y * np.hanning(len(y))))
    bin_hz = RATE / len(y)
    amp = [spectrum[int(round(k * hz / bin_hz)) - 3:int(round(k * hz / bin_hz)) + 4].max() for k in range(1, count + 1)]
    rel = [20 * np.log10(a / amp[0] + 1e-12) for a in amp[1:]]
    thd = np.sqrt(sum(a * a for a in amp[1:])) / amp[0]
    return rel, thd


class ToneLadder:
    """One signal holding a 220 Hz tone at each level to measure (0.5 s each, 0.25 s apart), so
    a model or the reference runs once for all of them."""
    TONE = RATE // 2
    GAP = RATE // 4

    def __init__(self, levels_db):
        self.levels_db = list(levels_db)
        t = np.arange(self.TONE) / RATE
        parts = []
        for level in self.levels_db:
            parts += [np.zeros(self.GAP), NORMAL_NOTE * 10 ** (level / 20) * np.sin(2 * np.pi * TONE_HZ * t)]
        self.signal = np.concatenate(parts).astype(np.float32)

    def tones(self, y):
        step = self.GAP + self.TONE
        return {level: y[i * step + self.GAP:(i + 1) * step] for i, level in enumerate(self.levels_db)}


def harmonic_content(y, ladder):
    tones = ladder.tones(y)
    thd = {level: harmonics(tones[level])[1] for level in ladder.levels_db}
    breakup = next((level for level in BREAKUP_SCAN_DB if thd[level] >= BREAKUP_THD), None)
    return thd, breakup, harmonics(tones[0.0])[0]


def esr(y, ref):
    return float(np.sum((y - ref) ** 2) / np.sum(ref ** 2))


def svg_figure(rows, path):
    """Harmonics 2..10 of a normally played note, dB relative to the fundamental: one panel per
    pack, a line per model (solid: model, dashed: reference amplifier)."""
    width, height, margin = 460, 300, 46
    colours = ["#4a7fb5", "#3f9f5f", "#d08a2e", "#c0392b"]
    panels = []
    for p, voicing in enumerate(("normal", "red")):
        x0, y0 = p * width, 0
        def px(h):
            return x0 + margin + (h - 2) / (HARMONICS - 2) * (width - 2 * margin)

        def py(level):
            return y0 + 30 + (-level) / 80.0 * (height - 70)
        g = [f'<text x="{x0 + width / 2}" y="18" text-anchor="middle" font-size="14">{voicing} pack: '
             f'harmonics of a 220 Hz note</text>']
        for level in range(0, -81, -20):
            g.append(f'<line x1="{px(2)}" y1="{py(level)}" x2="{px(HARMONICS)}" y2="{py(level)}" stroke="#ddd"/>')
            g.append(f'<text x="{px(2) - 6}" y="{py(level) + 4}" text-anchor="end" font-size="10">{level} dB</text>')
        for h in range(2, HARMONICS + 1):
            g.append(f'<text x="{px(h)}" y="{py(-80) + 16}" text-anchor="middle" font-size="10">{h}</text>')
        for r in [r for r in rows if r["voicing"] == voicing]:
            colour = colours[r["k"] - 1]
            for key, dash in (("rel", ""), ("rel_ref", ' stroke-dasharray="4 3"')):
                points = " ".join(f"{px(h):.1f},{py(max(v, -80.0)):.1f}" for h, v in zip(range(2, HARMONICS + 1), r[key]))
                g.append(f'<polyline points="{points}" fill="none" stroke="{colour}" stroke-width="1.6"{dash}/>')
            g.append(f'<text x="{px(HARMONICS) - 4}" y="{y0 + 40 + 14 * r["k"]}" text-anchor="end" font-size="11" '
                     f'fill="{colour}">model {r["k"]} (gain {0.25 * r["k"]:.2f})</text>')
        panels.append("\n".join(g))
    with open(path, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{2 * width}" height="{height}" '
                f'font-family="sans-serif">\n<rect width="100%" height="100%" fill="white"/>\n'
                + "\n".join(panels) + "\n</svg>\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    ladder = ToneLadder(sorted(set(BREAKUP_SCAN_DB.tolist()) | set(TONE_LEVELS_DB)))
    ladder_path = os.path.join(args.work, "tone_ladder.f32")
    ladder.signal.tofile(ladder_path)
    held = os.path.join(args.work, "heldout_di.f32")
    excerpt = os.path.join(args.fixtures, "amp_excerpt_di.f32")
    tmp = os.path.join(args.work, "report_out.f32")

    rows = []
    for voicing, resource, target in (("normal", 1, 0.01), ("red", 2, 0.03)):
        pack = os.path.join(args.resources, f"{voicing}.vnfw")
        for k in range(1, 5):
            gain = 0.25 * k
            with open(os.path.join(args.resources, f"{voicing}-{k}.json")) as f:
                metadata = json.load(f)["metadata"]
            loud = metadata["loudness"]
            # The model's output was scaled to its slot's level (level.py); the reference is
            # scaled alike, so the error-to-signal ratio is the trained model's.
            gain_db = metadata.get("level_gain_db", 0.0)
            scale = 10.0 ** (gain_db / 20.0)
            ref = scale * np.fromfile(os.path.join(args.work, f"heldout_{voicing}-{k}.f32"), dtype=np.float32).astype(np.float64)
            y = render(args.bin, pack, k, held, tmp)
            excerpt_esr = esr(render(args.bin, pack, k, excerpt, tmp), scale * reference(args.bin, voicing, gain, excerpt, tmp))
            thd, breakup, rel = harmonic_content(render(args.bin, pack, k, ladder_path, tmp), ladder)
            thd_ref, breakup_ref, rel_ref = harmonic_content(reference(args.bin, voicing, gain, ladder_path, tmp), ladder)
            rows.append(dict(voicing=voicing, resource=resource, k=k, esr=esr(y, ref), excerpt_esr=excerpt_esr,
                             target=target, level=db(np.mean(y ** 2)), ref_level=db(np.mean(ref ** 2)),
                             loud=loud, gain=gain_db, peak=np.abs(y).max(), thd=thd, thd_ref=thd_ref, breakup=breakup,
                             breakup_ref=breakup_ref, rel=rel, rel_ref=rel_ref))
            print(f"{voicing}-{k}: ESR {rows[-1]['esr']:.5f} excerpt {excerpt_esr:.5f} "
                  f"level {rows[-1]['level']:.2f} dB breakup {breakup}", flush=True)

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    figure = os.path.join(os.path.dirname(os.path.abspath(args.out)), "harmonics.svg")
    svg_figure(rows, figure)

    def over(value, target):
        return f"{value:.4f}" + ("" if value <= target else " (over)")

    def level(value):
        return "none" if value is None else f"{value:+.1f}"

    lines = [
        "# Amp-model packs: measured figures",
        "",
        "Made by `tools/train/regenerate.sh` (reference amplifier `tools/refamp`, DI generator",
        "`refamp_di`, trainer `tools/train/train.py`, packs by `modeltool pack`, this report by",
        "`tools/train/report.py`). All figures are measured by the product's C++ engine",
        "(`refamp_render`, the model run as a model set runs it: prepared, warmed up on silence,",
        "blocks of 512 frames) on signals no model saw in training.",
        "",
        "- ESR: error-to-signal ratio against the reference amplifier at the model's gain (0.25, 0.5,",
        "  0.75, 1.0), sum of squared error over sum of squared reference; on the whole held-out DI",
        "  signal (seed 2, 20 s) and on the test excerpt (its loudest 2 s, up to 8 dB above a",
        "  normally played note, `tests/tools/fixtures/amp_excerpt_di.f32`).",
        "- Level: RMS of the model's output on the held-out signal (the pack is played 15.6 dB",
        "  lower); loudness is the value stored in the model (the same measure by the trainer).",
        "  Each model's output is scaled by one factor (gain dB, `tools/train/level.py`) so that",
        "  its loudness is its slot's level (normal -9.95, -6.14, -5.83, -5.86 dB; red -8.12,",
        "  -6.01, -5.95, -5.99 dB); the reference amplifier's output is scaled by the same factor",
        "  for the ESR and the reference level, so the ESR is that of the trained model.",
        "- THD: a 220 Hz tone 12 dB below, at and 6 dB above a normally played note (peak 0.25),",
        "  harmonics 2 to 10 against the fundamental; model / reference.",
        f"- Breakup: the softest such tone (dB against a normal note, in 1.5 dB steps from -48 dB)",
        f"  whose THD reaches {BREAKUP_THD:.0%}; model / reference. Lower means more gain.",
        "",
        "| pack | model (gain) | ESR held-out | ESR excerpt | target | gain dB | level dB | reference level dB | loudness dB | peak |"
        + "".join(f" THD {lv:+.0f} dB |" for lv in TONE_LEVELS_DB) + " breakup dB |",
        "|---|---|---|---|---|---|---|---|---|---|" + "---|" * len(TONE_LEVELS_DB) + "---|",
    ]
    for r in rows:
        lines.append(
            f"| {r['resource']} {r['voicing']} | {r['k']} ({0.25 * r['k']:.2f}) | {over(r['esr'], r['target'])} | "
            f"{over(r['excerpt_esr'], r['target'])} | {r['target']} | {r['gain']:+.2f} | {r['level']:.2f} | {r['ref_level']:.2f} | "
            f"{r['loud']:.2f} | {r['peak']:.2f} |"
            + "".join(f" {r['thd'][lv]:.3f} / {r['thd_ref'][lv]:.3f} |" for lv in TONE_LEVELS_DB)
            + f" {level(r['breakup'])} / {level(r['breakup_ref'])} |")
    lines += ["", "![Harmonics 2 to 10 of a normally played 220 Hz note; solid: model, dashed: reference "
              "amplifier](harmonics.svg)"]
    notes_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report-notes.md")
    if os.path.exists(notes_path):
        with open(notes_path) as f:
            lines += ["", f.read().rstrip()]
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
