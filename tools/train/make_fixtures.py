#!/usr/bin/python3
"""Writes the test fixtures of the amp packs (tests/tools/fixtures):
  amp_excerpt_di.f32     2 s of the held-out DI signal (the window with the most energy)
  amp_golden_normal-3.f32  the first 0.25 s of model 3 of the normal pack on that excerpt, from
                         the trainer's float64 forward pass of the JSON model text
  make_fixtures.py WORK_DIR RESOURCES_DIR FIXTURE_DIR
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavenet  # noqa: E402

EXCERPT = 2 * wavenet.SAMPLE_RATE
GOLDEN = wavenet.SAMPLE_RATE // 4


def main():
    work, resources, fixtures = sys.argv[1:4]
    os.makedirs(fixtures, exist_ok=True)
    di = np.fromfile(os.path.join(work, "heldout_di.f32"), dtype=np.float32)
    energy = np.cumsum(np.concatenate([[0.0], di.astype(np.float64) ** 2]))
    starts = np.arange(0, len(di) - EXCERPT, wavenet.SAMPLE_RATE // 4)
    best = starts[np.argmax(energy[starts + EXCERPT] - energy[starts])]
    excerpt = di[best:best + EXCERPT]
    excerpt.tofile(os.path.join(fixtures, "amp_excerpt_di.f32"))
    with open(os.path.join(resources, "normal-3.json")) as f:
        text = f.read()
    golden = wavenet.forward_from_json(text, excerpt[:GOLDEN]).astype(np.float32)
    golden.tofile(os.path.join(fixtures, "amp_golden_normal-3.f32"))
    print(f"excerpt at {best / wavenet.SAMPLE_RATE:.2f} s, golden peak {np.abs(golden).max():.3f}")


if __name__ == "__main__":
    main()
