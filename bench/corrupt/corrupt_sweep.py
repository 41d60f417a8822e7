#!/usr/bin/env python3
"""Corrupt-file sweep for velarix-cli convert.

Makes short clips in several containers with the ffmpeg program, derives
damaged variants of each (cut short, bytes flipped, ranges zeroed), converts
every variant with velarix-cli under a time limit and sorts the outcomes:

  crash          the program died of a signal
  hang           it did not end within the limit
  false success  exit 0, but the output is missing, ffmpeg cannot read it
                 to the end without errors, or it lasts many times the clip
  unclear error  exit 1 with a message that gives no reason in words (a bare
                 library number, a call's name with nothing after it)
  refused/failed exit 1 with a message in words
  converted      exit 0 and a readable output

Slow (minutes); not part of the test run.
  bench/corrupt/corrupt_sweep.py --cli build/bin/velarix-cli [--work DIR]
      [--variants N] [--timeout S] [--profile DESCRIPTION]
Exit code 1 when a crash, hang, false success or unclear error was seen.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

CONTAINERS = {
    "mkv": ["-c:v", "mpeg4", "-c:a", "libvorbis"],
    "mp4": ["-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"],
    "avi": ["-c:v", "mpeg4", "-c:a", "libmp3lame"],
    "mpg": ["-c:v", "mpeg2video", "-c:a", "mp2"],
    "flv": ["-c:v", "flv", "-c:a", "libmp3lame", "-ar", "44100"],
    "webm": ["-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus"],
}

# A library number with no words after it ("Could not open file:-1094995529!")
# or a call's name with nothing after it ("av_interleaved_write_frame() ").
NO_WORDS = re.compile(r"-?\d+!(?! \()|\(\)\s*$")


def make_clip(path, extra):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=2"] + extra + [path], check=True)


def variants(data, count, rng):
    """(name, bytes) pairs: truncations, byte flips, zeroed ranges."""
    size = len(data)
    out = []
    kinds = ["cut", "flip", "zero"]
    for i in range(count):
        kind = kinds[i % 3]
        if kind == "cut":
            at = max(1, int(size * rng.uniform(0.02, 0.98)))
            out.append(("cut%d" % at, data[:at]))
        elif kind == "flip":
            damaged = bytearray(data)
            flips = rng.choice([1, 4, 16, 64])
            for _ in range(flips):
                pos = rng.randrange(size)
                damaged[pos] ^= 1 << rng.randrange(8)
            out.append(("flip%d_%d" % (flips, i), bytes(damaged)))
        else:
            damaged = bytearray(data)
            start = rng.randrange(size)
            length = min(size - start, rng.choice([16, 256, 4096, 32768]))
            damaged[start:start + length] = bytes(length)
            out.append(("zero%d+%d" % (start, length), bytes(damaged)))
    return out


def readable(path):
    if not os.path.exists(path):
        return False, "no output file"
    probe = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                           capture_output=True, text=True)
    if probe.returncode != 0 or probe.stderr.strip():
        return False, probe.stderr.strip()[:200]
    # The clips last 2 s: an output of many times that was filled with
    # repeats, not converted.
    duration = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                               "default=nw=1:nk=1", path], capture_output=True, text=True).stdout.strip()
    try:
        if float(duration) > 10:
            return False, "output lasts %s s" % duration
    except ValueError:
        return False, "no duration"
    return True, ""


def classify(cli, source, out, timeout, profile, env):
    if os.path.exists(out):
        os.remove(out)
    args = [cli, "convert", "--threads", "1", "--profile", profile, source, out]
    try:
        run = subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return "hang", ""
    err = run.stderr.strip()
    if run.returncode < 0:
        return "crash", "signal %d" % -run.returncode
    if run.returncode == 0:
        ok, why = readable(out)
        return ("converted", "") if ok else ("false success", why)
    if run.returncode != 1:
        return "crash", "exit %d: %s" % (run.returncode, err[-200:])
    lines = [l for l in err.splitlines() if not l.startswith("progress:")]
    message = next((l for l in lines if l.startswith("Error:")), lines[0] if lines else "")
    reason = message[len("Error:"):].strip() if message.startswith("Error:") else message
    # The error box's form is "<error>:<the library's last log line>"; the
    # error itself must say why.
    error = reason.rsplit(":", 1)[0] if reason.endswith(":") else reason
    if not error or NO_WORDS.search(error):
        return "unclear error", message
    if os.path.exists(out):
        return "false success", "failed run left an output: " + message
    return "refused/failed", message


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work")
    parser.add_argument("--variants", type=int, default=18, help="per container")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--profile", default="Matroska Video")
    parser.add_argument("--seed", type=int, default=32)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    work = args.work or tempfile.mkdtemp(prefix="velarix-corrupt-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    # The program's own settings stay out of the user's folders.
    for var in ("XDG_CONFIG_HOME", "HOME"):
        env[var] = os.path.join(work, "home")
    os.makedirs(env["HOME"], exist_ok=True)
    rng = random.Random(args.seed)
    tally = {}
    bad = []
    for ext, codecs in CONTAINERS.items():
        clip = os.path.join(work, "clip." + ext)
        make_clip(clip, codecs)
        data = open(clip, "rb").read()
        for name, damaged in variants(data, args.variants, rng):
            source = os.path.join(work, "%s_%s.%s" % (ext, name, ext))
            with open(source, "wb") as f:
                f.write(damaged)
            outcome, detail = classify(cli, source, os.path.join(work, "out.mkv"), args.timeout,
                                       args.profile, env)
            tally[outcome] = tally.get(outcome, 0) + 1
            if outcome in ("crash", "hang", "false success", "unclear error"):
                bad.append((outcome, os.path.basename(source), detail))
            print("%-15s %-32s %s" % (outcome, os.path.basename(source), detail[:150]), flush=True)
            os.remove(source)
    print()
    total = sum(tally.values())
    print("variants: %d" % total)
    for outcome in ("crash", "hang", "false success", "unclear error", "refused/failed", "converted"):
        print("  %-15s %d" % (outcome, tally.get(outcome, 0)))
    for outcome, name, detail in bad:
        print("%s: %s: %s" % (outcome, name, detail))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
