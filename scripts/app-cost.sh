#!/usr/bin/env bash
# What the running application costs: starts the built application under a private Xvfb server
# with a fresh HOME and prints, over a measuring window each (20 s unless APP_COST_SECONDS says
# otherwise):
#   idle     the editor showing, no audio device, nothing happening;
#   playing  a DI played into the application's input through JACK's dummy driver at 48 kHz and
#            128 frames (skipped with one line when jackd or jack-play is missing);
# for each: the process's CPU in % of one core, the resident set (mean over the window and the
# peak, VmHWM) and the CPU by thread group (message thread, GL, audio, render workers, other).
#
#   scripts/app-cost.sh [path/to/Velunor-Brimtor]
#
# The JACK server runs under a server name of its own (JACK_DEFAULT_SERVER), never a user's; the
# application and the player reach only that one. Everything started here is stopped by its
# process id on exit. BRIMTOR_GPU (on | off) is handed to the application as it is set;
# APP_COST_THREADS=1 lists every thread that ran; APP_COST_SMAPS=1 breaks the resident set down at
# the end of each window (anonymous, file and shared memory, locked pages, the largest mappings).
# APP_COST_SOAK_SECONDS=900 adds a soak after the playing window: presets, A/B slots and the amp
# channel switched by clicks on the editor (see the end of this file; needs xdotool), with the
# resident set before, at its peak and after.
#
#
# APP_COST_XRUN_SECONDS=60 adds, after the playing figures, the xruns of the same JACK server
# over that many seconds alone and as many with the application playing the DI (the dummy driver
# has xruns of its own on a busy machine), counted by build/bin/jack_xrun_count. The seconds are
# split into APP_COST_XRUN_ROUNDS rounds (4 unless set) that alternate server alone and server
# with a freshly started application, so that other load on the machine falls on both sides
# alike; jack_thru (a client that only copies its inputs) is counted in the same rounds as the
# cost of any one client in the application's place. Each round prints its counts and the load
# average, the last line the totals and the ratios.
# Other processes on the machine do not enter the figures (they are this process's CPU time),
# but a loaded machine stretches start-up; the load average is printed with the results.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$root/build/bin/Velunor-Brimtor}
seconds=${APP_COST_SECONDS:-20}
settle=${APP_COST_SETTLE_SECONDS:-5}
soak_seconds=${APP_COST_SOAK_SECONDS:-0}
di=${APP_COST_DI:-$root/resources/presets/reference-di.wav}
title=Velunor-Brimtor

if [ ! -x "$app" ]; then
  echo "app-cost: $app is not built (make build)" >&2
  exit 1
fi
for tool in Xvfb xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "app-cost: skipped ($tool is not installed)"
    exit 0
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/brimtor-app-cost.XXXXXX")
pids=()

stop_pid() {
  local p=$1
  kill "$p" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$p" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
}

cleanup() {
  # Last started first: the player and the application before the JACK server and the X server.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    stop_pid "${pids[$i]}"
  done
  pids=()
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

forget_pid() {
  local p=$1 kept=() q
  for q in "${pids[@]}"; do
    [ "$q" = "$p" ] || kept+=("$q")
  done
  pids=("${kept[@]}")
}

# --- X server -----------------------------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "app-cost: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
renderer=$(glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p' || true)

# --- measuring ----------------------------------------------------------------------------------
ticks_per_second=$(getconf CLK_TCK)

# "tid comm ticks" per thread of a process (utime + stime; spaces in comm become "_"). Shell
# built-ins only, so that the snapshot is taken in a moment on a loaded machine.
thread_ticks() {
  local pid=$1 f line comm rest tid
  local -a fields
  for f in /proc/"$pid"/task/*/stat; do
    read -r line <"$f" 2>/dev/null || continue
    comm=${line#*(}
    comm=${comm%)*}
    rest=${line##*) }
    # rest: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime ...
    read -r -a fields <<<"$rest"
    tid=${f%/stat}
    tid=${tid##*/}
    echo "$tid ${comm// /_} $((fields[11] + fields[12]))"
  done
}

process_ticks() {
  local line rest
  local -a fields
  read -r line </proc/"$1"/stat
  rest=${line##*) }
  read -r -a fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}

now() { date +%s.%N; }

vm_kib() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB/\1/p" /proc/"$1"/status; }

# Ticks as % of one core over the measured wall time.
percent() { awk -v t="$1" -v s="$elapsed" -v hz="$ticks_per_second" 'BEGIN { printf "%.1f", 100 * t / (s * hz) }'; }

# Thread groups: the message thread is the process's first thread; the GL group is the framework's
# OpenGL render thread and the GL driver's own threads (llvmpipe rasterizers and the like).
group_of() {
  local pid=$1 tid=$2 comm=$3
  if [ "$tid" = "$pid" ]; then echo message; return; fi
  case "$comm" in
    OpenGL_Renderer* | llvmpipe* | gallium* | glcpy* | gdrv* | softpipe* | radeon* | si_* | nouveau*) echo GL ;;
    MultiCPUChannel*) echo workers ;;
    *) echo other ;;
  esac
}

# The resident set by kind (anonymous, file-backed, shared memory; locked pages) and its largest
# mappings: file and shared-memory mappings summed by path, anonymous ones (the heap, thread
# stacks, large allocations) one by one. Sizes in MB.
resident_breakdown() {
  local pid=$1
  echo "  resident by kind (MB): $(awk '/^(RssAnon|RssFile|RssShmem):/ { printf "%s %.1f  ", substr($1, 4, length($1) - 4), $2 / 1024 }' /proc/"$pid"/status)" \
       "locked $(awk '/^Locked:/ { printf "%.1f", $2 / 1024 }' /proc/"$pid"/smaps_rollup)" \
       "pss $(awk '/^Pss:/ { printf "%.1f", $2 / 1024 }' /proc/"$pid"/smaps_rollup)"
  echo "  largest mappings (MB resident, of MB mapped, locked):"
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = ""
      for (i = 6; i <= NF; i++) name = name (i > 6 ? " " : "") $i
      if (name == "") { name = "[anon " $1 "]" }
      current = name
      next
    }
    /^Size:/   { size[current] += $2 }
    /^Rss:/    { rss[current] += $2 }
    /^Locked:/ { locked[current] += $2 }
    END {
      for (n in rss) if (rss[n] >= 1024) printf "%10.1f %10.1f %8.1f  %s\n", rss[n] / 1024, size[n] / 1024, locked[n] / 1024, n
    }' /proc/"$pid"/smaps | sort -rn | head -n "${APP_COST_SMAPS_TOP:-20}" | sed 's/^/   /'
}

# Measures a running application for $seconds and prints the figures under a heading.
measure() {
  local pid=$1 heading=$2 audio_tids=${3:-}
  local before after w0 w1 t0 t1 rss_sum=0 rss_n=0 rss
  w0=$(now)
  t0=$(process_ticks "$pid")
  before=$(thread_ticks "$pid")
  for _ in $(seq "$seconds"); do
    sleep 1
    rss=$(vm_kib "$pid" VmRSS)
    rss_sum=$((rss_sum + rss))
    rss_n=$((rss_n + 1))
  done
  w1=$(now)
  t1=$(process_ticks "$pid")
  after=$(thread_ticks "$pid")
  elapsed=$(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.3f", b - a }')
  local hwm
  hwm=$(vm_kib "$pid" VmHWM)

  declare -A group=([message]=0 [GL]=0 [audio]=0 [workers]=0 [other]=0)
  declare -A start=()
  local tid comm ticks g
  while read -r tid comm ticks; do
    start[$tid]=$ticks
  done <<<"$before"
  while read -r tid comm ticks; do
    g=$(group_of "$pid" "$tid" "$comm")
    case " $audio_tids " in *" $tid "*) g=audio ;; esac
    group[$g]=$((group[$g] + ticks - ${start[$tid]:-0}))
    if [ -n "${APP_COST_THREADS:-}" ] && [ $((ticks - ${start[$tid]:-0})) -gt 0 ]; then
      echo "    thread $tid $comm ($g): $(percent $((ticks - ${start[$tid]:-0}))) %"
    fi
  done <<<"$after"

  echo "$heading"
  echo "  cpu            $(percent $((t1 - t0))) % of one core (over ${elapsed} s)"
  echo "  resident       $((rss_sum / rss_n / 1024)) MB mean, $((hwm / 1024)) MB peak (VmHWM)"
  echo "  by thread      message $(percent "${group[message]}") %, GL $(percent "${group[GL]}") %," \
       "audio $(percent "${group[audio]}") %, render workers $(percent "${group[workers]}") %," \
       "other $(percent "${group[other]}") %"
  if [ -n "${APP_COST_SMAPS:-}" ]; then
    resident_breakdown "$pid"
  fi
}

# The application's instance lock lives in HOME, so each fresh HOME here runs on its own. Builds
# from before that took the framework's machine-wide lock in /var/tmp (a second instance quit at
# once); to measure them beside a running copy, as root the application gets a private /var/tmp
# (a mount namespace); otherwise start_app waits until it stays up.
private_tmp=0
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null; then
  private_tmp=1
fi

# Starts the application with HOME=$1 in the background and waits for its window; sets app_pid.
start_app() {
  local home=$1 attempt
  local -a cmd=(env HOME="$home" BRIMTOR_LOOPBACK_ONLY=1 JACK_NO_START_SERVER=1 "$app")
  for attempt in $(seq 60); do
    if [ "$private_tmp" = 1 ]; then
      unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /var/tmp && exec "$@"' sh "${cmd[@]}" \
        >/dev/null 2>"$home/app.stderr" &
    else
      "${cmd[@]}" >/dev/null 2>"$home/app.stderr" &
    fi
    app_pid=$!
    pids+=("$app_pid")
    if wait_for_window "$home"; then
      return 0
    fi
    forget_pid "$app_pid"
    if [ "$app_status" != 0 ] || [ -s "$home/app.stderr" ]; then
      echo "app-cost: the application ended early (exit status $app_status):" >&2
      cat "$home/app.stderr" >&2
      exit 1
    fi
    [ "$attempt" = 1 ] && echo "app-cost: another instance of the application is running; waiting for it to end" >&2
    sleep 2
  done
  echo "app-cost: the application kept quitting at once (another instance running?)" >&2
  exit 1
}

# Waits for the application's window; false with app_status set when the application ended.
wait_for_window() {
  app_status=0
  for _ in $(seq 600); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait "$app_pid" || app_status=$?
      return 1
    fi
    if xwininfo -root -children 2>/dev/null | grep -q "\"$title\": "; then
      return 0
    fi
    sleep 0.1
  done
  echo "app-cost: no window within 60 s" >&2
  exit 1
}

stop_app() {
  stop_pid "$app_pid"
  forget_pid "$app_pid"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== app-cost: $(basename "$app") under Xvfb, GL renderer: ${renderer:-unknown}," \
     "BRIMTOR_GPU=${BRIMTOR_GPU:-(unset)}, ${seconds} s each after ${settle} s to settle," \
     "load average $load on $(nproc) cores"

# --- idle ---------------------------------------------------------------------------------------
home=$work/home-idle
mkdir -p "$home"
# No JACK server under this name and none started: the application finds no audio device.
export JACK_DEFAULT_SERVER="brimtor-app-cost-none-$$"
start_app "$home"
sleep "$settle"
measure "$app_pid" "idle (editor showing, no audio device, nothing happening):"
stop_app

# --- playing ------------------------------------------------------------------------------------
if ! command -v jackd >/dev/null || ! command -v jack-play >/dev/null || ! command -v jack_lsp >/dev/null; then
  echo "playing: skipped (jackd, jack-play or jack_lsp is not installed)"
  exit 0
fi
if [ ! -f "$di" ]; then
  echo "playing: skipped (no DI file at $di)"
  exit 0
fi

export JACK_DEFAULT_SERVER="brimtor-app-cost-$$"
export JACK_NO_START_SERVER=1
jackd -d dummy -r 48000 -p 128 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
jack_pid=$!
pids+=("$jack_pid")
started=0
for _ in $(seq 100); do
  if jack_lsp >/dev/null 2>&1; then started=1; break; fi
  kill -0 "$jack_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$started" != 1 ]; then
  echo "playing: skipped (jackd did not start: $(tail -n1 "$work/jackd.log"))"
  exit 0
fi

home=$work/home-playing
mkdir -p "$home/Velunor"
# The application's own device setup, as it saves it, pointing at the dummy driver's ports.
setup='<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="128"/>'
# sed, not ${setup//</&lt;}: bash 5.2 puts the matched text in place of an unquoted "&" there,
# which left a damaged settings file (the application then started from defaults).
setup=$(printf '%s' "$setup" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g')
cat >"$home/Velunor/$title.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup" val="$setup"/>
</PROPERTIES>
EOF

# The DI, long enough for settling, the window and the soak (the reference DI is 30 s).
long_di=$work/di.wav
di_seconds=$((3 * settle + 2 * seconds + soak_seconds + 30))
if command -v sox >/dev/null; then
  sox "$di" "$long_di" repeat $((di_seconds / 30)) 2>/dev/null || cp "$di" "$long_di"
else
  cp "$di" "$long_di"
fi

start_app "$home"

# Waits up to 20 s for the application's first input port, a client other than the server's own
# and those whose names match $1; sets in_port (empty when none came).
find_app_input() {
  local others=$1
  in_port=""
  for _ in $(seq 200); do
    in_port=$(jack_lsp 2>/dev/null | grep -v '^system:' | grep -v "$others" | grep -m1 ':in_1$' || true)
    [ -n "$in_port" ] && return 0
    sleep 0.1
  done
}

find_app_input '^brimtor-di:'
if [ -z "$in_port" ]; then
  echo "playing: skipped (the application opened no JACK input; its standard error says:" \
       "$(tr '\n' ' ' <"$home/app.stderr"))"
  exit 0
fi
client=${in_port%:in_1}

JACK_PLAY_CONNECT_TO="$client:in_%d" jack-play -u -n brimtor-di "$long_di" >"$work/play.log" 2>&1 &
play_pid=$!
pids+=("$play_pid")
for _ in $(seq 100); do
  jack_lsp -c 2>/dev/null | grep -A3 '^brimtor-di:out_1' | grep -q "$in_port" && break
  sleep 0.1
done
sleep "$settle"

# The audio thread: the application's thread that runs the JACK process callback, the busiest of
# the threads that are neither named by us, nor the GL driver's, nor the message thread.
sample=$(thread_ticks "$app_pid")
sleep 2
audio_tid=$(join <(sort <<<"$sample") <(thread_ticks "$app_pid" | sort) 2>/dev/null \
  | awk -v pid="$app_pid" '$1 != pid && $2 !~ /^(OpenGL|llvmpipe|MultiCPU|gallium|analyzer|Background|KorvAmp)/ { print $5 - $3, $1 }' \
  | sort -n | tail -n1 | cut -d' ' -f2)
measure "$app_pid" "playing (DI into $in_port, JACK dummy driver 48 kHz, 128 frames):" "$audio_tid"

run_soak() {
# --- soak: switching as a user would --------------------------------------------------------------
# APP_COST_SOAK_SECONDS=900 goes on playing and, for that long, clicks the editor's own controls
# through the X server (xdotool) at a user's pace: next or previous preset, the A and B buttons,
# the amp's RED switch, and now and then a quick run of preset steps. Printed: the resident set
# steady before (mean over the window), the peak while switching (VmHWM, reset when the
# switching starts, and the largest one-second sample), the resident set once it has settled
# after, and the number of switches of each kind.
[ "$soak_seconds" -gt 0 ] || return 0
if ! command -v xdotool >/dev/null; then
  echo "soak: skipped (xdotool is not installed)"
  return 0
fi

window=""
for w in $(xdotool search --name "^$title\$" 2>/dev/null); do
  if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 960x1027'; then
    window=$w
    break
  fi
done
if [ -z "$window" ]; then
  # The positions below are those of the window's default size, which a fresh HOME gets.
  echo "soak: skipped (no $title window of the default 960x1027 size)"
  return 0
fi

# Points in the window, at the default size: the toolbar's A, B, previous and next preset
# buttons, the RED switch on the Full rack page, and the "Don't save" button of the question a
# preset step asks while the current preset has changes (a flipped RED switch is one). Where no
# question shows, that point is on the cabinet picture between the speakers, which takes no
# clicks.
declare -A at=([A]="239 15" [B]="285 15" [previous]="378 15" [next]="805 15" [red]="237 326" [dontsave]="480 594")
click() {
  # A press held briefly, as a hand does: a toggle switch takes a click without a pause as none.
  xdotool mousemove --window "$window" ${at[$1]} mousedown 1 sleep 0.05 mouseup 1
}

preset_count=$(find "$root/resources/presets" -maxdepth 1 -name '*.bt_preset' | wc -l)
[ "$preset_count" -gt 1 ] || preset_count=20
# Each slot keeps its own current preset (a slot not entered yet takes the other's on entry).
# 0 is the state the application starts with, before any preset; the buttons do not wrap around,
# so each slot goes up to the last preset and then back down.
declare -A preset=([A]=0 [B]=-1) preset_step=([A]=1 [B]=1)
slot=A
step_preset() {
  local p=${preset[$slot]} d=${preset_step[$slot]}
  if [ $((p + d)) -gt "$preset_count" ] || [ $((p + d)) -lt 1 ]; then
    d=$((-d))
    preset_step[$slot]=$d
  fi
  preset[$slot]=$((p + d))
  if [ "$d" -gt 0 ]; then click next; else click previous; fi
}
switch_slot() {
  local from=$slot
  if [ "$slot" = A ]; then slot=B; else slot=A; fi
  if [ "${preset[$slot]}" -lt 0 ]; then
    preset[$slot]=${preset[$from]}
    preset_step[$slot]=${preset_step[$from]}
  fi
  click "$slot"
}
# A step the way a user makes it after changing something: the changes are dropped.
step_preset_dropping_changes() {
  step_preset
  sleep 0.4
  click dontsave
}

rss_window() {
  local sum=0 n=0 rss
  for _ in $(seq "$1"); do
    sleep 1
    rss=$(vm_kib "$app_pid" VmRSS)
    sum=$((sum + rss))
    n=$((n + 1))
  done
  echo $((sum / n))
}

steady_before=$(rss_window "$seconds")
# Writing 5 to clear_refs resets the peak (VmHWM) to the current resident set.
echo 5 >/proc/"$app_pid"/clear_refs 2>/dev/null || echo "soak: VmHWM could not be reset; it includes start-up"

RANDOM=1
declare -A done_count=([preset]=0 [ab]=0 [channel]=0 [run]=0)
switches=0
largest=0
start=$(date +%s)
next_report=$((start + 60))
while [ $(($(date +%s) - start)) -lt "$soak_seconds" ]; do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "soak: the application ended after $switches switches; its standard error says:" \
         "$(tr '\n' ' ' <"$home/app.stderr")"
    exit 1
  fi
  c=$((RANDOM % 100))
  if [ "$c" -lt 45 ]; then
    step_preset_dropping_changes
    done_count[preset]=$((done_count[preset] + 1))
    switches=$((switches + 1))
  elif [ "$c" -lt 70 ]; then
    switch_slot
    done_count[ab]=$((done_count[ab] + 1))
    switches=$((switches + 1))
  elif [ "$c" -lt 90 ]; then
    click red
    done_count[channel]=$((done_count[channel] + 1))
    switches=$((switches + 1))
  else
    # Only the first step can find changes; the rest go at once.
    step_preset_dropping_changes
    for _ in 1 2 3 4 5; do
      sleep 0.08
      step_preset
    done
    done_count[run]=$((done_count[run] + 1))
    switches=$((switches + 6))
  fi
  # A user's pace: 0.3 to 2.5 s between switches.
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.3 + 2.2 * r / 32767 }')"
  rss=$(vm_kib "$app_pid" VmRSS)
  [ "$rss" -gt "$largest" ] && largest=$rss
  if [ "$(date +%s)" -ge "$next_report" ]; then
    next_report=$((next_report + 60))
    echo "  soak $(( ($(date +%s) - start) / 60 )) min: $switches switches, resident $((rss / 1024)) MB," \
         "peak so far $(($(vm_kib "$app_pid" VmHWM) / 1024)) MB"
  fi
done
hwm=$(vm_kib "$app_pid" VmHWM)
sleep "$settle"
steady_after=$(rss_window "$seconds")

echo "soak (${soak_seconds} s of switching while playing; clicks on the editor through xdotool):"
echo "  switches       $switches: ${done_count[preset]} preset steps, ${done_count[ab]} A/B," \
     "${done_count[channel]} channel, ${done_count[run]} quick runs of 6 preset steps"
echo "  resident       $((steady_before / 1024)) MB steady before (mean over ${seconds} s)," \
     "$((hwm / 1024)) MB peak while switching (VmHWM; largest sample $((largest / 1024)) MB)," \
     "$((steady_after / 1024)) MB after (mean over ${seconds} s)"
echo "  peak / steady  $(awk -v p="$hwm" -v s="$steady_before" 'BEGIN { printf "%.2f", p / s }')"
}

# The soak first (it needs the running application), then the xrun rounds (they restart it).
run_soak

# --- xruns: the server alone against the server with the application ------------------------------
xrun_seconds=${APP_COST_XRUN_SECONDS:-0}
if [ "$xrun_seconds" -gt 0 ]; then
  counter=$root/build/bin/jack_xrun_count
  if [ ! -x "$counter" ]; then
    echo "xruns: skipped ($counter is not built)"
    exit 0
  fi
  stop_app
  stop_pid "$play_pid"
  forget_pid "$play_pid"

  rounds=${APP_COST_XRUN_ROUNDS:-4}
  per_round=$(( (xrun_seconds + rounds - 1) / rounds ))
  thru=$(command -v jack_thru || true)
  total_alone=0 total_app=0 total_thru=0

  # jack_xrun_count plays the DI (from $work) into the given ports; prints the count only.
  count_xruns() {
    (cd "$work" && "$counter" "$JACK_DEFAULT_SERVER" "$per_round" "$(basename "$long_di")" "$@") | awk '{ print $2 }'
  }

  echo "xruns at 128 frames, ${rounds} rounds of ${per_round} s per side (alone, with the application${thru:+, with jack_thru}):"
  for round in $(seq "$rounds"); do
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    alone=$(count_xruns)

    home=$work/home-xruns-$round
    mkdir -p "$home/Velunor"
    cp "$work/home-playing/Velunor/$title.settings" "$home/Velunor/"
    start_app "$home"
    find_app_input '^brimtor-xruns'
    if [ -z "$in_port" ]; then
      echo "xruns: skipped (the application opened no JACK input)"
      exit 0
    fi
    sleep "$settle"
    client=${in_port%:in_1}
    with_app=$(count_xruns "$client:in_1" "$client:in_2")
    stop_app

    line="  round $round: alone $alone, with the application $with_app"
    total_alone=$((total_alone + alone))
    total_app=$((total_app + with_app))
    if [ -n "$thru" ]; then
      "$thru" >/dev/null 2>&1 &
      thru_pid=$!
      pids+=("$thru_pid")
      for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q '^jack_thru:input_1$' && break
        sleep 0.1
      done
      with_thru=$(count_xruns jack_thru:input_1 jack_thru:input_2)
      stop_pid "$thru_pid"
      forget_pid "$thru_pid"
      total_thru=$((total_thru + with_thru))
      line="$line, with jack_thru $with_thru"
    fi
    echo "$line (load $load_before -> $(cut -d' ' -f1 /proc/loadavg))"
  done

  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
  echo "  total over $((rounds * per_round)) s each: alone $total_alone, with the application $total_app" \
       "($(ratio "$total_app" "$total_alone") x alone)${thru:+, with jack_thru $total_thru ($(ratio "$total_thru" "$total_alone") x alone)};" \
       "load average $(cut -d' ' -f1-3 /proc/loadavg)"
fi
