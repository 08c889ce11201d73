#!/usr/bin/env python3
"""Kills qv-replay at random moments over a long recorded stream and checks that every signal
was copied exactly once.

Each round starts qv-replay on the same data and output folders and the same stream, and sends
it SIGKILL after a random pause; the next round is the rerun that must pick up where the killed
one stopped. After the last kill a final run goes to the end. Then the folders are checked:

  lost      messages of the stream that should have been copied but have no signal file (a
            number given out twice shows here too: its second file replaced the first)
  doubled   messages with more than one signal file, numbers given to two messages
  broken    signal files that are not whole (22 lines, each ended by CR LF, their own UID)
  strays    signal files of messages that should not have been copied, that the state records
            as skipped, or whose number it records for another message; temporary files left
            behind
  history   copied signals without exactly one history row

The state remembers the last 5,000 messages only (older keys leave it by design), so a message
counts as copied by its signal file, whose CHAT and MSG lines name it.

Prints the figures and exits 1 when any of them is not zero.

  bench/replay_kills.py --replay build/release/tools/qv-replay [--kills 1000] [--messages 20000]
                        [--max-pause-ms 400] [--no-flush]
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CHATS = (-1001111, -1002222)
BASE = 1_765_000_000


def stream(messages):
    """The updates: mostly trades (each its own prices, so none is a duplicate), some chatter
    that is no signal and some posts too old to copy. Returns the lines and the keys of the
    messages that must be copied."""
    lines, wanted = [], set()
    for i in range(messages):
        chat = CHATS[i % 2]
        now = BASE + 2 * i
        if i % 10 == 7:
            text, date = f"good morning {i}", now
        elif i % 10 == 9:
            text, date = f"GOLD SELL {3000 + i} SL {3010 + i} TP {2980 + i}", now - 3600
        else:
            text, date = f"GOLD BUY {3000 + i} SL {2990 + i} TP {3020 + i}", now - 1
            wanted.add(f"{chat}:{i}")
        update = {"chat": chat, "id": i, "date": date, "sender": 1, "text": text,
                  "edit": False, "now": now}
        lines.append(json.dumps(update))
    return "\n".join(lines) + "\n", wanted


def load_state(data):
    """The store as the program reads it: state.json, then the journal's whole lines."""
    seen = {}
    try:
        with open(os.path.join(data, "state.json"), encoding="utf-8") as f:
            stored = json.load(f).get("seen", {})
            if isinstance(stored, dict):
                seen.update({k: v for k, v in stored.items() if isinstance(v, int)})
    except (OSError, ValueError):
        pass
    try:
        with open(os.path.join(data, "state.journal"), "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        text = ""
    for line in text.split("\n")[:-1]:  # the part after the last line break is cut short
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        if isinstance(entry, list) and len(entry) >= 2:
            seen[entry[0]] = entry[1]
    return seen


def whole_signal_file(text, uid):
    lines = text.split("\r\n")
    return (text.endswith("\r\n") and len(lines) == 23 and lines[1] == f"UID={uid}"
            and all("=" in line for line in lines[:-1]))


def check(data, out, wanted):
    figures = {"copied": 0, "lost": 0, "doubled": 0, "broken": 0, "strays": 0, "history": 0}
    seen = load_state(data)
    key_of = {}
    for key, uid in seen.items():
        if uid > 0:
            if uid in key_of:
                figures["doubled"] += 1
            key_of[uid] = key
    files_of = {}
    for name in os.listdir(out):
        if name.startswith("qvsig_") and name.endswith(".tmp"):
            figures["strays"] += 1
        if not (name.startswith("qvsig_") and name.endswith(".txt")):
            continue
        uid = int(name[6:-4])
        with open(os.path.join(out, name), "rb") as f:
            text = f.read().decode("ascii", "replace")
        if not whole_signal_file(text, uid):
            figures["broken"] += 1
            continue
        values = dict(line.split("=", 1) for line in text.split("\r\n")[:-1])
        key = f"{values['CHAT']}:{values['MSG']}"
        if key not in wanted or key_of.get(uid, key) != key or seen.get(key) == 0:
            figures["strays"] += 1
        files_of.setdefault(key, []).append(uid)
    figures["lost"] = sum(1 for key in wanted if key not in files_of)
    figures["doubled"] += sum(len(uids) - 1 for uids in files_of.values() if len(uids) > 1)
    figures["copied"] = len(files_of)
    rows = {}
    try:
        with open(os.path.join(data, "history.csv"), encoding="utf-8", newline="") as f:
            for line in f.read().split("\r\n")[1:]:
                if line:
                    uid = line.split(",")[2]
                    rows[uid] = rows.get(uid, 0) + 1
    except OSError:
        pass
    figures["history"] = sum(1 for uids in files_of.values() for uid in uids
                             if rows.get(str(uid), 0) != 1)
    return figures


def run(replay, data, out, updates, flush):
    return subprocess.Popen([replay, "--data", data, "--out", out]
                            + ([] if flush else ["--no-flush"]) + [updates],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--replay", required=True, help="path of the qv-replay program")
    ap.add_argument("--kills", type=int, default=1000)
    ap.add_argument("--messages", type=int, default=20000)
    ap.add_argument("--max-pause-ms", type=float, default=400.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-flush", action="store_true",
                    help="run qv-replay with --no-flush (faster; a kill loses nothing by it)")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="qv_replay_kills_")
    try:
        data, out = os.path.join(work, "data"), os.path.join(work, "out")
        os.makedirs(data)
        providers = [{"id": f"p{i}", "name": f"Provider {i}", "chat_id": chat}
                     for i, chat in enumerate(CHATS)]
        with open(os.path.join(data, "config.json"), "w", encoding="utf-8") as f:
            json.dump({"max_age_sec": 300, "providers": providers}, f)
        text, wanted = stream(args.messages)
        updates = os.path.join(work, "updates.jsonl")
        with open(updates, "w", encoding="utf-8") as f:
            f.write(text)

        started = time.monotonic()
        landed = finished_early = 0
        for _ in range(args.kills):
            child = run(args.replay, data, out, updates, not args.no_flush)
            time.sleep(rng.uniform(0.0, args.max_pause_ms) / 1000.0)
            child.send_signal(signal.SIGKILL)
            if child.wait() == -signal.SIGKILL:
                landed += 1
            else:
                finished_early += 1
        final = run(args.replay, data, out, updates, not args.no_flush).wait()
        seconds = time.monotonic() - started
        figures = check(data, out, wanted)

        print(f"messages in the stream     {args.messages}")
        print(f"signals to copy            {len(wanted)}")
        print(f"writes flushed to disk     {'no' if args.no_flush else 'yes'}")
        print(f"SIGKILLs sent              {args.kills}")
        print(f"  landed while running     {landed}")
        print(f"  run had already ended    {finished_early}")
        print(f"final run exit code        {final}")
        print(f"signals copied             {figures['copied']}")
        print(f"lost                       {figures['lost']}")
        print(f"written twice              {figures['doubled']}")
        print(f"broken files               {figures['broken']}")
        print(f"stray or temporary files   {figures['strays']}")
        print(f"signals without one row    {figures['history']}")
        print(f"seconds                    {seconds:.1f}")
        bad = final != 0 or figures["copied"] != len(wanted) or any(
            figures[k] for k in ("lost", "doubled", "broken", "strays", "history"))
        return 1 if bad else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
