#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The listening figures side by side: ours, mpv and Goodvibes, from the raw records
of the peer bench (ttfa-*.jsonl, footprint-*.jsonl, longrun-*.jsonl).

Each row gives every player's median, then ours divided by each peer as the median of
per-round ratios (the players run interleaved, so round i of each ran back to back and
saw about the same machine), with the lowest and highest ratio and the round count, and
the machine's 1-minute load over the rows' records. On a shared, noisy machine the
paired ratio is the figure to quote; the plain medians show the scale.

Usage: listening_table.py [--ready F] [--switch F] [--noburst F] [--footprint F]
                          [--longrun F]
"""
import argparse
import json
import statistics

PEERS = ("mpv", "goodvibes")


def records(path):
    out = []
    if not path:
        return out
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            r = json.loads(line)
            if r.get("warmup") or "error" in r:
                continue
            out.append(r)
    return out


def by_round(recs, mode=None):
    table = {}
    for r in recs:
        if mode is not None and r.get("mode") != mode:
            continue
        table[(r["player"], r["run"])] = r
    return table


def fmt(v, unit):
    if v is None:
        return "–"
    if unit == "MiB":
        return "%.1f" % (v / 1024.0)
    if unit == "%":
        return "%.2f" % v
    return "%.0f" % v


def row(label, table, key, unit="ms", peer_key=None, ours="ours"):
    """One figure: our key against each peer's peer_key (default: the same key)."""
    peer_key = peer_key or key
    vals = {}
    for (player, _run), r in table.items():
        k = key if player == ours else peer_key
        if isinstance(r.get(k), (int, float)):
            vals.setdefault(player, []).append(r[k])
    if not vals.get(ours):
        return  # this player was not in the batch
    cells = [fmt(statistics.median(vals[p]), unit) if vals.get(p) else "–"
             for p in (ours,) + PEERS]
    ratios = []
    loads = [r["loadavg"] for r in table.values() if isinstance(r.get("loadavg"), (int, float))]
    for peer in PEERS:
        rs = []
        for (player, run), r in table.items():
            if player != ours or not isinstance(r.get(key), (int, float)):
                continue
            other = table.get((peer, run))
            if other and isinstance(other.get(peer_key), (int, float)) and other[peer_key] > 0:
                rs.append(r[key] / other[peer_key])
        if rs:
            ratios.append("%.2f (%.2f–%.2f) n=%d" % (statistics.median(rs), min(rs), max(rs),
                                                     len(rs)))
        else:
            ratios.append("–")
    load = "%.1f (%.1f–%.1f)" % (statistics.median(loads), min(loads), max(loads)) if loads else "–"
    print("| %s | %s | %s | %s |" % (label, " | ".join(cells), " | ".join(ratios), load))


def longrun_rows(path):
    recs = [json.loads(l) for l in open(path) if l.strip()]
    last = {}
    for r in recs:
        if r.get("phase") == "play":
            last[r["player"]] = r
    if not last:
        return
    print("\nplaying %.0f min (one run, side by side):" % max(r["minute"] for r in last.values()))
    print("| player | RssAnon MiB | PSS MiB | CPU % (whole run) | load |")
    print("|---|---:|---:|---:|---:|")
    for p, r in sorted(last.items()):
        print("| %s | %.1f | %.1f | %.2f | %.1f |" % (p, r["anon_kb"] / 1024.0, r["pss_kb"] / 1024.0,
                                                     r.get("cpu_pct_total", float("nan")),
                                                     r.get("loadavg") or float("nan")))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ready")
    ap.add_argument("--switch")
    ap.add_argument("--noburst")
    ap.add_argument("--footprint")
    ap.add_argument("--longrun")
    a = ap.parse_args()
    print("| figure | ours | mpv | Goodvibes | ours/mpv paired median (min–max) n | "
          "ours/Goodvibes paired | load (1 min) |")
    print("|---|---:|---:|---:|---|---|---|")
    if a.ready:
        t = by_round(records(a.ready), "ready")
        row("play from idle, bare click [ms]", t, "ttfa_ms")
        row("play from idle, click 0.5 s after the menu opened [ms]", t, "ttfa_ms",
            ours="ours_open")
        row("play from idle, hotkey Ctrl+Alt+1 [ms]", t, "ttfa_ms", ours="ours_hotkey")
        # Ours is ready once its item is registered and its whole menu is readable;
        # mpv once its IPC socket answers, Goodvibes once its bus name is owned.
        row("exec → item with its whole menu (peers: → IPC/bus ready) [ms]", t, "menu_ms",
            peer_key="ready_ms")
    if a.switch:
        recs = records(a.switch)
        row("switch, 2nd stream [ms]", by_round(recs, "switch"), "ttfa_ms")
        row("switch, warm (3rd stream) [ms]", by_round(recs, "switch3"), "ttfa_ms")
    if a.noburst:
        row("play, server without burst [ms]", by_round(records(a.noburst), "ready"), "ttfa_ms")
    if a.footprint:
        t = by_round(records(a.footprint))
        row("idle RssAnon, 10 s after start [MiB]", t, "idle_anon_kb", "MiB")
        row("idle PSS [MiB]", t, "idle_pss_kb", "MiB")
        row("playing RssAnon [MiB]", t, "play_anon_kb", "MiB")
        row("playing PSS [MiB]", t, "play_pss_kb", "MiB")
        row("playing CPU [%]", t, "play_cpu_pct", "%")
        row("playing threads", t, "play_threads", "")
    if a.longrun:
        longrun_rows(a.longrun)


if __name__ == "__main__":
    main()
