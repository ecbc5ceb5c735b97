#!/bin/sh
# Regenerates the two amp-model packs from scratch:
#   DI signal -> reference amplifier -> training (eight models) -> JSON sources -> level matching
#   -> packs -> report.
#
#   tools/train/regenerate.sh [stage...]
# Stages: data train refine level pack fixtures report (default: all, in that order). Environment:
#   BUILD_DIR      build folder for refamp, refamp_di, modeltool (default: build-training)
#   WORK_DIR       intermediate signals, checkpoints and logs (default: $BUILD_DIR/training)
#   OUT_DIR, FIXTURE_DIR, REPORT
#                  where the model texts and packs, the test fixtures and the report go (default:
#                  resources/amp, tests/tools/fixtures, resources/models/REPORT.md; a trial run
#                  points them elsewhere)
#   TRAIN_SCALE    multiplies every model's number of training steps (default 1: 2550 steps,
#                  about 30 to 40 minutes on three threads of a shared 8-core machine, plus about
#                  three minutes for the data, the packs and the report)
#   REFINE_MODELS  models trained further, side by side, one thread each (default: the six that
#                  the chain leaves above their aim: normal-3 normal-4 red-1 red-2 red-3 red-4)
#   REFINE_STEPS   steps of each of them (default 7000: about two and a half hours with six at
#                  once on an otherwise idle 8-core machine)
# Needs Debian's python3-torch and python3-numpy for /usr/bin/python3 (tools/train/install.sh).
# Deterministic apart from the order of floating-point sums across threads.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-training}
WORK_DIR=${WORK_DIR:-$BUILD_DIR/training}
TRAIN_SCALE=${TRAIN_SCALE:-1}
OUT_DIR=${OUT_DIR:-$ROOT/resources/amp}
FIXTURE_DIR=${FIXTURE_DIR:-$ROOT/tests/tools/fixtures}
REPORT=${REPORT:-$ROOT/resources/models/REPORT.md}
PY=/usr/bin/python3
BIN=$BUILD_DIR/bin
STAGES=${*:-data train refine level pack fixtures report}
REFINE_MODELS=${REFINE_MODELS:-normal-3 normal-4 red-1 red-2 red-3 red-4}
REFINE_STEPS=${REFINE_STEPS:-7000}

mkdir -p "$WORK_DIR/logs" "$OUT_DIR"

build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j3 --target "$@" >/dev/null
}

# The four gain settings a pack is captured at (the knob positions of its models).
GAINS="0.25 0.5 0.75 1.0"

stage_data() {
    build refamp refamp_di
    "$BIN/refamp_di" 1 180 "$WORK_DIR/train_di.f32"     # training signal, 3 minutes
    "$BIN/refamp_di" 2 20 "$WORK_DIR/heldout_di.f32"    # held-out signal, another seed
    for voicing in normal red; do
        k=1
        for gain in $GAINS; do
            "$BIN/refamp" $voicing $gain "$WORK_DIR/train_di.f32" "$WORK_DIR/train_$voicing-$k.f32"
            "$BIN/refamp" $voicing $gain "$WORK_DIR/heldout_di.f32" "$WORK_DIR/heldout_$voicing-$k.f32"
            k=$((k + 1))
        done
    done
}

# Training steps per model; each model after the first warm-starts from its neighbour, so every
# model of a voicing keeps the same latency and polarity.
steps() { $PY -c "print(int($1 * $TRAIN_SCALE))"; }

train_one() { # voicing index steps [init]
    name=$1-$2
    init=""
    [ -n "${4:-}" ] && init="--init $WORK_DIR/$4.pt"
    $PY "$ROOT/tools/train/train.py" --di "$WORK_DIR/train_di.f32" --target "$WORK_DIR/train_$name.f32" \
        --val-di "$WORK_DIR/heldout_di.f32" --val-target "$WORK_DIR/heldout_$name.f32" \
        --out "$WORK_DIR/$name.json" --checkpoint "$WORK_DIR/$name.ckpt" \
        --steps "$(steps $3)" --seed $2 $init > "$WORK_DIR/logs/$name.log" 2>&1
    tail -n 1 "$WORK_DIR/logs/$name.log"
    cp "$WORK_DIR/$name.json" "$OUT_DIR/$name.json"
    rm -f "$WORK_DIR/$name.ckpt" # kept only while a model is unfinished, so a rerun resumes it
}

stage_train() {
    train_one normal 1 350
    train_one normal 2 300 normal-1
    train_one normal 3 300 normal-2
    train_one normal 4 300 normal-3
    train_one red 1 400 normal-4
    train_one red 2 300 red-1
    train_one red 3 300 red-2
    train_one red 4 300 red-3
}

# Continues a trained model from its best state, with a lower learning rate, one thread per
# model so that several run at once, and the best state chosen on the whole held-out signal.
# The loss weighs the plain error as much as the pre-emphasised one: the figure that counts is
# the plain error, and most of what the chain leaves is below 250 Hz, where pre-emphasis hides it.
# The exported weights are a moving average over about 200 steps: the last step's weights swing
# by a factor of two in held-out error from one validation to the next, their average does not.
refine_one() { # name seed
    mkdir -p "$WORK_DIR/refine"
    [ -f "$WORK_DIR/refine/$1-start.pt" ] || cp "$WORK_DIR/$1.pt" "$WORK_DIR/refine/$1-start.pt"
    $PY "$ROOT/tools/train/train.py" --di "$WORK_DIR/train_di.f32" --target "$WORK_DIR/train_$1.f32" \
        --val-di "$WORK_DIR/heldout_di.f32" --val-target "$WORK_DIR/heldout_$1.f32" \
        --out "$WORK_DIR/refine/$1.json" --checkpoint "$WORK_DIR/refine/$1.ckpt" \
        --init "$WORK_DIR/refine/$1-start.pt" --steps "$REFINE_STEPS" --seed "$2" --lr 0.001 \
        --plain-weight 1.0 --average 0.995 --threads 1 --val-seconds 20 > "$WORK_DIR/logs/$1-refine.log" 2>&1
    tail -n 1 "$WORK_DIR/logs/$1-refine.log"
    cp "$WORK_DIR/refine/$1.json" "$OUT_DIR/$1.json"
    cp "$WORK_DIR/refine/$1.pt" "$WORK_DIR/$1.pt"
    rm -f "$WORK_DIR/refine/$1.ckpt" "$WORK_DIR/refine/$1-start.pt"
}

stage_refine() {
    seed=20
    pids=""
    for name in $REFINE_MODELS; do
        seed=$((seed + 1))
        refine_one "$name" $seed &
        pids="$pids $!"
    done
    for pid in $pids; do
        wait "$pid"
    done
}

# Scales each model's output to its slot's loudness (the trainer leaves the reference
# amplifier's natural level, which rises 15 dB across the normal pack's knob).
stage_level() {
    $PY "$ROOT/tools/train/level.py" "$OUT_DIR"
}

stage_pack() {
    build modeltool refamp_render
    for voicing in normal red; do
        "$BIN/modeltool" pack "$OUT_DIR/$voicing.vnfw" \
            "$OUT_DIR/$voicing-1.json" "$OUT_DIR/$voicing-2.json" "$OUT_DIR/$voicing-3.json" "$OUT_DIR/$voicing-4.json"
    done
}

stage_fixtures() {
    $PY "$ROOT/tools/train/make_fixtures.py" "$WORK_DIR" "$OUT_DIR" "$FIXTURE_DIR"
}

stage_report() {
    $PY "$ROOT/tools/train/report.py" --work "$WORK_DIR" --bin "$BIN" --resources "$OUT_DIR" \
        --fixtures "$FIXTURE_DIR" --out "$REPORT"
}

start=$(date +%s)
for stage in $STAGES; do
    echo "== $stage"
    stage_$stage
done
echo "== finished in $(( $(date +%s) - start )) s"
