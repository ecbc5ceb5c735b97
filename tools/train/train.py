#!/usr/bin/python3
"""Trains one WaveNet of an amp pack against the reference amplifier and exports JSON model text.

  train.py --di DI.f32 --target Y.f32 --val-di V.f32 --val-target VY.f32 --out model.json
           [--init warm.pt] [--checkpoint ck.pt] [--steps 300] [--seed 1]

Loss: error-to-signal ratio with first-order pre-emphasis (--emphasis-weight), plus the plain
ratio (--plain-weight) and a DC term. Optionally a moving average of the weights is validated
and exported (--average).
Fixed seeds; a checkpoint is written every 50 steps so an interrupted run resumes where it
stopped. Runs on three threads unless told otherwise.
"""
import argparse
import json
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavenet  # noqa: E402

RF = wavenet.RECEPTIVE_FIELD


def pre_emphasis(x, coeff=0.85):
    return x[:, 1:] - coeff * x[:, :-1]


def esr(pred, target):
    return torch.sum((pred - target) ** 2) / (torch.sum(target ** 2) + 1e-9)


def predict(model, signal, chunk=96000):
    """Whole-signal causal prediction (starting from the response to silence), in chunks."""
    x = np.concatenate([np.zeros(RF - 1, dtype=np.float32), signal.astype(np.float32)])
    out = []
    with torch.no_grad():
        for start in range(0, len(signal), chunk):
            n = min(chunk, len(signal) - start)
            seg = torch.from_numpy(x[start:start + n + RF - 1])[None]
            out.append(model(seg)[0].numpy())
    return np.concatenate(out)


def remove_dc(model, di, target, seconds=20.0):
    """The loss barely sees DC (pre-emphasis removes most of it), so a trained model can sit a
    little off zero. The last head bias takes the mean error out, measured on training data."""
    n = min(len(di), int(seconds * wavenet.SAMPLE_RATE))
    offset = float(np.mean(predict(model, di[:n]).astype(np.float64) - target[:n]))
    head = model.arrays[-1].head_proj
    with torch.no_grad():
        head.bias[0] -= offset / float(model.head_scale)
    return offset


def loudness_db(y):
    return 10.0 * np.log10(np.mean(np.asarray(y, dtype=np.float64) ** 2) + 1e-20)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--di", required=True)
    ap.add_argument("--target", required=True)
    ap.add_argument("--val-di", required=True)
    ap.add_argument("--val-target", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--init")
    ap.add_argument("--checkpoint")
    ap.add_argument("--steps", type=int, default=300, help="optimiser steps (the budget)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--segment", type=int, default=8192)
    ap.add_argument("--batch", type=int, default=12)
    ap.add_argument("--plain-weight", type=float, default=0.1,
                    help="weight of the plain (not pre-emphasised) error-to-signal ratio in the loss")
    ap.add_argument("--emphasis-weight", type=float, default=1.0,
                    help="weight of the pre-emphasised error-to-signal ratio in the loss")
    ap.add_argument("--revalidate", action="store_true",
                    help="on resuming, measure the kept best state again on this run's validation "
                         "signal (when the checkpoint was trained against another target)")
    ap.add_argument("--average", type=float, default=0.0,
                    help="keep an exponential moving average of the weights with this decay per "
                         "step (0.995: about 200 steps) and validate and export that instead")
    ap.add_argument("--fix-only", action="store_true")
    ap.add_argument("--val-seconds", type=float, default=8.0)
    ap.add_argument("--loudness-di", help="signal the loudness is measured on (default: val-di)")
    ap.add_argument("--threads", type=int, default=3, help="PyTorch threads of this run")
    ap.add_argument("--max-seconds", type=float, default=0.0,
                    help="also stop after this much training time; the learning-rate decay then "
                         "follows whichever of steps and time runs out first (not deterministic)")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.RandomState(args.seed)

    di = np.fromfile(args.di, dtype=np.float32)
    target = np.fromfile(args.target, dtype=np.float32)
    val_di = np.fromfile(args.val_di, dtype=np.float32)
    val_target = np.fromfile(args.val_target, dtype=np.float32)
    assert len(di) == len(target) and len(val_di) == len(val_target)

    # Segments are drawn where something is playing: the quiet parts teach little per step.
    window = args.segment
    energy = np.convolve(target.astype(np.float64) ** 2, np.ones(4800) / 4800, mode="same")
    starts = np.arange(RF, len(di) - window, 1024)
    weights = energy[starts + window // 2] + 1e-3 * energy.mean()
    weights /= weights.sum()

    model = wavenet.WaveNet()
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    step, used, best, best_state, ck = 0, 0.0, float("inf"), None, {}
    if args.checkpoint and os.path.exists(args.checkpoint):
        ck = torch.load(args.checkpoint)
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step, used, best = ck["step"], ck["used"], ck["best"]
        best_state = ck["best_state"]
        rng.set_state(ck["rng"])
        torch.set_rng_state(ck["torch_rng"])
        print(f"resumed at step {step}, {used:.0f} s used", flush=True)
    elif args.init:
        model.load_state_dict(torch.load(args.init))
        print(f"warm start from {args.init}", flush=True)

    # Late in training the weights wander around the minimum with the step noise; their moving
    # average sits closer to it. It starts from the weights as they are (also on resuming a run
    # that kept none).
    averaged = None
    if args.average > 0.0:
        averaged = wavenet.WaveNet()
        averaged.load_state_dict(ck["averaged"] if ck.get("averaged") is not None else model.state_dict())
    evaluated = averaged if averaged is not None else model

    # In-training validation on the first part of the held-out signal (cheap); the figures that
    # count are measured afterwards by the C++ engine on the whole held-out signal.
    n_val = min(len(val_di), int(args.val_seconds * wavenet.SAMPLE_RATE))
    val_x = torch.from_numpy(np.concatenate([np.zeros(RF - 1, np.float32), val_di[:n_val]]))[None]
    val_y = torch.from_numpy(val_target[:n_val])[None]

    def validate(m=None):
        with torch.no_grad():
            return float(esr((m if m is not None else evaluated)(val_x), val_y))

    if best_state is not None and (ck.get("val_seconds") != args.val_seconds or args.revalidate):
        # Resumed with another validation signal or length: the kept best is measured again.
        kept = wavenet.WaveNet()
        kept.load_state_dict(best_state)
        best = validate(kept)
        print(f"validation over {args.val_seconds:.0f} s: best so far {best:.5f}", flush=True)

    if best_state is None:
        best = validate()
        best_state = {k: v.clone() for k, v in evaluated.state_dict().items()}
        print(f"start: validation ESR {best:.5f}", flush=True)

    if args.fix_only:  # re-export a trained model (.pt given as --init) with its DC removed
        args.steps = 0

    t0 = time.time() - used
    while step < args.steps:
        frac = step / args.steps
        if args.max_seconds > 0:
            elapsed = time.time() - t0
            if elapsed >= args.max_seconds:
                print(f"time budget of {args.max_seconds:.0f} s used up at step {step}", flush=True)
                break
            frac = max(frac, elapsed / args.max_seconds)
        for g in opt.param_groups:  # cosine decay to a tenth
            g["lr"] = args.lr * (0.1 + 0.9 * 0.5 * (1 + np.cos(np.pi * frac)))
        idx = rng.choice(len(starts), size=args.batch, p=weights)
        xs = np.stack([di[s - RF + 1:s + window] for s in starts[idx]])
        ys = np.stack([target[s:s + window] for s in starts[idx]])
        x = torch.from_numpy(xs)
        y = torch.from_numpy(ys)
        pred = model(x)
        loss = args.emphasis_weight * esr(pre_emphasis(pred), pre_emphasis(y)) \
            + args.plain_weight * esr(pred, y) \
            + torch.mean(pred - y) ** 2 / (torch.mean(y ** 2) + 1e-9)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        if averaged is not None:
            with torch.no_grad():
                for a, p in zip(averaged.parameters(), model.parameters()):
                    a.mul_(args.average).add_(p, alpha=1.0 - args.average)
        step += 1
        if step % 50 == 0 or step == args.steps or \
                (args.max_seconds > 0 and time.time() - t0 >= args.max_seconds):
            v = validate()
            if v < best:
                best = v
                best_state = {k: v2.clone() for k, v2 in evaluated.state_dict().items()}
            print(f"step {step} {time.time() - t0:.0f}s loss {float(loss):.5f} val ESR {v:.5f} best {best:.5f}", flush=True)
            if args.checkpoint:
                torch.save(dict(model=model.state_dict(), opt=opt.state_dict(), step=step,
                                used=time.time() - t0, best=best, best_state=best_state,
                                rng=rng.get_state(), torch_rng=torch.get_rng_state(),
                                val_seconds=args.val_seconds,
                                averaged=averaged.state_dict() if averaged is not None else None),
                           args.checkpoint)

    model.load_state_dict(best_state)
    offset = remove_dc(model, di, target)
    print(f"removed a DC offset of {offset:.6f}", flush=True)
    pt = os.path.splitext(args.out)[0] + ".pt"
    torch.save(model.state_dict(), pt)
    loud_di = np.fromfile(args.loudness_di, dtype=np.float32) if args.loudness_di else val_di
    loud = loudness_db(predict(model, loud_di))
    with open(args.out, "w") as f:
        f.write(wavenet.to_json(model, loud))
    print(f"done: {step} steps, validation ESR {best:.5f}, loudness {loud:.2f} dB -> {args.out}", flush=True)


if __name__ == "__main__":
    main()
