"""The shipped WaveNet shape in PyTorch, its export as JSON model text, and a float64 numpy
forward pass that follows the C++ engine step by step (used to check the export).

Shape: two layer arrays, kernel 3, non-gated, activation "Tanh" (which the application runs as
its fast tanh approximation, so training uses exactly that function):
  array 1: input 1, condition 1, head 6, channels 12, dilations 1..64, no head bias
  array 2: input 12, condition 1, head 1, channels 6, dilations 128,256,512,1..512, head bias
then one head scale. 6554 weights, receptive field 4093 samples.
"""
import json

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

KERNEL = 3
ARRAYS = [
    dict(input_size=1, condition_size=1, head_size=6, channels=12,
         dilations=[1, 2, 4, 8, 16, 32, 64], head_bias=False),
    dict(input_size=12, condition_size=1, head_size=1, channels=6,
         dilations=[128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512], head_bias=True),
]
RECEPTIVE_FIELD = 1 + sum(d * (KERNEL - 1) for a in ARRAYS for d in a["dilations"])
SAMPLE_RATE = 48000


def fast_tanh(x):
    """The application's fast tanh (odd, rational, slightly above 1 for large inputs)."""
    a = x.abs()
    s = x * x
    t = (x * 0.8146427 * a + x).abs()
    num = ((a * 0.821226666969744 + 0.893229853513558) * s + (a * 2.45550750702956 + 2.45550750702956)) * x
    den = t * (s + 2.44506634652299) + 2.44506634652299
    return num / den


class _FastTanh(torch.autograd.Function):
    """Exact fast tanh forward; the backward uses 1 - y^2 (within 0.005 of the true slope),
    which keeps the element-wise graph small: training time is dominated by these passes."""

    @staticmethod
    def forward(ctx, x):
        with torch.no_grad():
            a = x.abs()
            s = x * x
            t = torch.addcmul(x, x * 0.8146427, a).abs_()
            num = torch.addcmul(torch.mul(a, 2.45550750702956).add_(2.45550750702956),
                                a.mul_(0.821226666969744).add_(0.893229853513558), s).mul_(x)
            den = s.add_(2.44506634652299).mul_(t).add_(2.44506634652299)
            y = num.div_(den)
        ctx.save_for_backward(y)
        return y

    @staticmethod
    def backward(ctx, grad):
        (y,) = ctx.saved_tensors
        return grad * (1.0 - y * y)


def fast_tanh_train(x):
    return _FastTanh.apply(x)


class LayerArray(nn.Module):
    def __init__(self, shape_desc):
        super().__init__()
        ch = shape_desc["channels"]
        self.dilations = shape_desc["dilations"]
        self.input_proj = nn.Conv1d(shape_desc["input_size"], ch, 1, bias=False)
        self.convs = nn.ModuleList([nn.Conv1d(ch, ch, KERNEL, dilation=d, bias=True) for d in self.dilations])
        self.conds = nn.ModuleList([nn.Conv1d(shape_desc["condition_size"], ch, 1, bias=False) for _ in self.dilations])
        self.outs = nn.ModuleList([nn.Conv1d(ch, ch, 1, bias=True) for _ in self.dilations])
        self.head_proj = nn.Conv1d(ch, shape_desc["head_size"], 1, bias=shape_desc["head_bias"])

    def forward(self, x, cond, head):
        """x: (B, in, T), cond: (B, 1, T), head: (B, ch, T) or None. Valid (uncropped-causal)
        convolutions: every tensor is aligned at its last sample and shrinks as layers reach back."""
        x = self.input_proj(x)
        for conv, cp, op in zip(self.convs, self.conds, self.outs):
            z = conv(x)
            n = z.shape[-1]
            z = fast_tanh_train(z + cp(cond[..., -n:]))
            head = z if head is None else head[..., -n:] + z
            x = x[..., -n:] + op(z)
        return x, self.head_proj(head)


class WaveNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.arrays = nn.ModuleList([LayerArray(a) for a in ARRAYS])
        self.head_scale = nn.Parameter(torch.tensor(0.02))

    def forward(self, x):
        """x: (B, T) -> (B, T - RECEPTIVE_FIELD + 1)."""
        cond = x.unsqueeze(1)
        h, head = cond, None
        for arr in self.arrays:
            h, head = arr(h, cond, head)
        return self.head_scale * head[:, 0, :]


def flat_weights(model):
    """The weight vector in the order the model factory reads it."""
    out = []

    def mat(w):  # (out, in, 1) conv weight -> row by row
        out.extend(w.detach().double().reshape(w.shape[0], w.shape[1]).flatten().tolist())

    for arr in model.arrays:
        mat(arr.input_proj.weight)
        for conv, cp, op in zip(arr.convs, arr.conds, arr.outs):
            out.extend(conv.weight.detach().double().flatten().tolist())  # o, i, k (tap 0 oldest)
            out.extend(conv.bias.detach().double().tolist())
            mat(cp.weight)
            mat(op.weight)
            out.extend(op.bias.detach().double().tolist())
        mat(arr.head_proj.weight)
        if arr.head_proj.bias is not None:
            out.extend(arr.head_proj.bias.detach().double().tolist())
    out.append(float(model.head_scale.detach()))
    return out


def to_json(model, loudness_db=None):
    layers = []
    for a in ARRAYS:
        layers.append(dict(input_size=a["input_size"], condition_size=a["condition_size"],
                           head_size=a["head_size"], channels=a["channels"], kernel_size=KERNEL,
                           dilations=a["dilations"], activation="Tanh", gated=False,
                           head_bias=a["head_bias"]))
    w = [float(np.float32(v)) for v in flat_weights(model)]
    doc = {
        "version": "0.5.4",
        "architecture": "WaveNet",
        "config": {"layers": layers, "head": None, "head_scale": w[-1]},
        "weights": w,
        "sample_rate": SAMPLE_RATE,
    }
    if loudness_db is not None:
        doc["metadata"] = {"loudness": round(float(loudness_db), 4)}
    return json.dumps(doc, separators=(",", ":"))


def fast_tanh_np(x):
    """Float64 intermediate steps as in the engine: the |x| term in float32, the ratio in double."""
    x32 = x.astype(np.float32)
    a = np.abs(x32)
    s = (x32 * x32).astype(np.float64)
    t = np.abs(x32 * np.float32(0.8146427) * a + x32).astype(np.float64)
    a = a.astype(np.float64)
    xd = x32.astype(np.float64)
    num = ((a * 0.821226666969744 + 0.893229853513558) * s + (a * 2.45550750702956 + 2.45550750702956)) * xd
    den = t * (s + 2.44506634652299) + 2.44506634652299
    return (num / den).astype(np.float32).astype(np.float64)


def forward_from_json(text, signal):
    """Reference forward pass from JSON model text, following the engine's arithmetic (causal,
    starting from the response to silence: the signal is preceded by RF - 1 zeros)."""
    doc = json.loads(text)
    w = np.array(doc["weights"], dtype=np.float64)
    pos = 0

    def take(n):
        nonlocal pos
        v = w[pos:pos + n]
        pos += n
        return v

    x = np.concatenate([np.zeros(RECEPTIVE_FIELD - 1), np.asarray(signal, dtype=np.float64)])
    cond = x[None, :]
    layer_in = cond
    head_in = None
    for shape_desc in doc["config"]["layers"]:
        ch, k, inp = shape_desc["channels"], shape_desc["kernel_size"], shape_desc["input_size"]
        h = take(ch * inp).reshape(ch, inp) @ layer_in
        head = np.zeros((ch, h.shape[1])) if head_in is None else head_in.copy()
        for d in shape_desc["dilations"]:
            wc = take(ch * ch * k).reshape(ch, ch, k)
            bc = take(ch)
            wcond = take(ch * shape_desc["condition_size"]).reshape(ch, shape_desc["condition_size"])
            wo = take(ch * ch).reshape(ch, ch)
            bo = take(ch)
            z = np.zeros_like(h)
            for tap in range(k):
                shift = d * (k - 1 - tap)
                shifted = np.zeros_like(h)
                shifted[:, shift:] = h[:, :h.shape[1] - shift] if shift else h
                z += wc[:, :, tap] @ shifted
            z += bc[:, None] + wcond @ cond
            z = fast_tanh_np(z)
            head += z
            h = h + wo @ z + bo[:, None]
        hs = shape_desc["head_size"]
        hw = take(hs * ch).reshape(hs, ch)
        head_in = hw @ head
        if shape_desc["head_bias"]:
            head_in += take(hs)[:, None]
        layer_in = h
    scale = take(1)[0]
    assert pos == len(w), (pos, len(w))
    return scale * head_in[0, RECEPTIVE_FIELD - 1:]
