"""Turns the load generator's JSON lines into bench/RESULTS.md and the chart.

Medians over rounds; ratios are taken within each round (the servers ran
one after another on the same machine state) and then their median."""
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import time
from collections import defaultdict

SERVERS = ["tarvik", "bare", "redis", "nats"]
NAMES = {"tarvik": "Tarvik", "bare": "bare forwarder", "redis": "Redis", "nats": "NATS"}


def load(path):
    runs = defaultdict(lambda: defaultdict(dict))  # label -> server -> round -> result
    for line in open(path):
        line = line.strip()
        if line:
            row = json.loads(line)
            runs[row["label"]][row["server"]][row["round"]] = row["result"]
    return runs


def ok(result):
    return result and not result.get("failure")


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def metric(runs, label, server, key):
    return median([r[key] for r in runs[label][server].values() if ok(r)])


def ratio(runs, label, a, b, key="rate", invert=False):
    """Median over rounds of a/b measured in the same round."""
    values = []
    for round_, ra in runs[label][a].items():
        rb = runs[label][b].get(round_)
        if ok(ra) and ok(rb) and ra[key] and rb[key]:
            values.append(rb[key] / ra[key] if invert else ra[key] / rb[key])
    return median(values)


def lost(runs, label, server):
    total, failures = 0, 0
    for r in runs[label][server].values():
        if ok(r):
            total += r.get("lost", 0)
        else:
            failures += 1
    return total, failures


def fmt(value, unit="", digits=2):
    if value is None:
        return "–"
    return f"{value:.{digits}f}{unit}"


def mrate(value):
    return "–" if value is None else f"{value / 1e6:.2f} M"


def loss_text(runs, label, server):
    total, failures = lost(runs, label, server)
    text = str(total)
    if failures:
        text += f" ({failures} failed)"
    return text


def machine():
    model = "?"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = "?"
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                memory = f"{int(line.split()[1]) / 1024 / 1024:.0f} GiB"
    except OSError:
        pass

    def version(command):
        try:
            out = subprocess.run(command, capture_output=True, text=True, timeout=5).stdout
            return out.strip().splitlines()[0]
        except Exception:
            return "?"

    load = os.getloadavg()
    return [
        f"- CPU: {model}, {os.cpu_count()} cores (servers pinned to core 0, the generator to core 1)",
        f"- Memory: {memory}; kernel {platform.release()}",
        f"- Load average when the report was written: {load[0]:.1f} (a shared machine: other work ran beside the benchmark)",
        f"- Redis: {version(['redis-server', '--version'])}",
        f"- NATS: {version(['nats-server', '--version'])}",
    ]


def throughput_table(runs, labels):
    lines = [
        "| scenario (window) | Tarvik | bare forwarder | Redis | NATS | Tarvik / Redis | Tarvik / NATS | Tarvik / bare | loss T / R / N | server CPU ns per delivery T / bare / R / N |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    for label in labels:
        some = next((r for s in runs[label].values() for r in s.values() if ok(r)), {})
        cpu = []
        for server in SERVERS:
            values = [r["server_cpu_s"] / r["delivered"] * 1e9 for r in runs[label][server].values()
                      if ok(r) and r.get("delivered") and r.get("server_cpu_s", -1) >= 0]
            cpu.append(fmt(median(values), "", 0) if values else "–")
        lines.append(
            f"| {label} ({some.get('window', '?')}) | "
            + " | ".join(mrate(metric(runs, label, s, "rate")) if runs[label][s] else "–" for s in SERVERS)
            + f" | {fmt(ratio(runs, label, 'tarvik', 'redis'), 'x')}"
            + f" | {fmt(ratio(runs, label, 'tarvik', 'nats'), 'x')}"
            + f" | {fmt(ratio(runs, label, 'tarvik', 'bare'), 'x') if runs[label]['bare'] else '–'}"
            + f" | {loss_text(runs, label, 'tarvik')} / {loss_text(runs, label, 'redis')} / {loss_text(runs, label, 'nats')}"
            + f" | {' / '.join(cpu)} |")
    return lines


def latency_table(runs, labels):
    lines = ["| scenario | Tarvik p50 / p99 µs | Redis p50 / p99 µs | NATS p50 / p99 µs | Tarvik p99 / Redis p99 |",
             "|---|---|---|---|---|"]
    for label in labels:
        cells = []
        for server in ("tarvik", "redis", "nats"):
            cells.append(f"{fmt(metric(runs, label, server, 'p50_us'), '', 0)} / {fmt(metric(runs, label, server, 'p99_us'), '', 0)}")
        lines.append(f"| {label} | " + " | ".join(cells) + f" | {fmt(ratio(runs, label, 'tarvik', 'redis', 'p99_us'), 'x')} |")
    return lines


def idle_table(runs, labels):
    lines = ["| scenario | Tarvik bytes / conn | Redis bytes / conn | NATS bytes / conn | Tarvik \"*\" to all, ms | Redis PUBLISH to all, ms | NATS PUB to all, ms |",
             "|---|---|---|---|---|---|---|"]
    for label in labels:
        lines.append(f"| {label} | " + " | ".join(fmt(metric(runs, label, s, "bytes_per_conn"), "", 0) for s in ("tarvik", "redis", "nats"))
                     + " | " + " | ".join(fmt(metric(runs, label, s, "broadcast_ms"), "", 2) for s in ("tarvik", "redis", "nats")) + " |")
    return lines


def chain_table(runs):
    if "chain 3 hosts" not in runs:
        return ["(not run: no network namespaces on this machine)"]
    lines = ["| server | 3-server chain | single server, same path | chain / single | loss in the chain |",
             "|---|---|---|---|---|"]
    for server in ("tarvik", "nats"):
        chain = runs["chain 3 hosts"][server]
        single = runs["chain single host"][server]
        values = [chain[r]["rate"] / single[r]["rate"] for r in chain
                  if ok(chain[r]) and ok(single.get(r)) and single[r]["rate"]]
        lines.append(f"| {NAMES[server]} | {mrate(metric(runs, 'chain 3 hosts', server, 'rate'))} | "
                     f"{mrate(metric(runs, 'chain single host', server, 'rate'))} | {fmt(median(values), 'x')} | "
                     f"{loss_text(runs, 'chain 3 hosts', server)} |")
    lines.append("")
    lines.append(f"Tarvik / NATS in the chain: {fmt(ratio(runs, 'chain 3 hosts', 'tarvik', 'nats'), 'x')} (median of ratios per round).")
    return lines


def bars(runs):
    """The aims, each with the figure measured here."""
    rows = []

    def add(aim, value, met):
        state = "–" if met is None else ("met" if met else "**not met**")
        rows.append(f"| {aim} | {value} | {state} |")

    def check(value, test):
        return None if value is None else test(value)

    label = "fanout 100 x 64 B"
    if label in runs:
        for other, floor in (("redis", 2.0), ("nats", 1.5), ("bare", 0.7)):
            value = ratio(runs, label, "tarvik", other)
            add(f"fan-out 1 → 100, 64 B: Tarvik / {NAMES[other]} ≥ {floor}", fmt(value, "x"),
                check(value, lambda v, f=floor: v >= f))
        total, failures = lost(runs, label, "tarvik")
        add("fan-out 1 → 100, 64 B: no loss", f"{total} lost, {failures} failed runs", total == 0 and failures == 0)
    for label in [l for l in runs if l.startswith("fanout 1000 ")]:
        value = min(filter(None, [ratio(runs, label, "tarvik", "redis"), ratio(runs, label, "tarvik", "nats")]),
                    default=None)
        add(f"{label}: ahead of Redis and NATS", fmt(value, "x (the lower ratio)"), check(value, lambda v: v > 1))
    if "pairs 100" in runs:
        value = ratio(runs, "pairs 100", "tarvik", "redis")
        add("100 pairs: Tarvik / Redis ≥ 1.5", fmt(value, "x"), check(value, lambda v: v >= 1.5))
    label = "latency 1 in flight"
    if label in runs:
        for key in ("p50_us", "p99_us"):
            value = ratio(runs, label, "tarvik", "redis", key)
            add(f"one message in flight: {key[:3]} Tarvik / Redis ≤ 1", fmt(value, "x"), check(value, lambda v: v <= 1))
    for label in [l for l in runs if l.startswith("latency fanout") or l.startswith("fanout")]:
        value = ratio(runs, label, "tarvik", "redis", "p99_us")
        add(f"under load ({label}): p99 Tarvik / Redis ≤ 1", fmt(value, "x"), check(value, lambda v: v <= 1))
    for label in [l for l in runs if l.startswith("idle")]:
        value = metric(runs, label, "tarvik", "bytes_per_conn")
        add(f"{label}: ≤ 1024 bytes of server memory per client", fmt(value, " B", 0), check(value, lambda v: v <= 1024))
        value = ratio(runs, label, "tarvik", "redis", "broadcast_ms")
        add(f"{label}: one \"*\" to all faster than Redis' PUBLISH", fmt(value, "x the time"), check(value, lambda v: v < 1))
    if "chain 3 hosts" in runs:
        total, failures = lost(runs, "chain 3 hosts", "tarvik")
        add("3-server chain: no loss", f"{total} lost, {failures} failed runs", total == 0 and failures == 0)
        chain, single = runs["chain 3 hosts"]["tarvik"], runs["chain single host"]["tarvik"]
        value = median([chain[r]["rate"] / single[r]["rate"] for r in chain
                        if ok(chain[r]) and ok(single.get(r)) and single[r]["rate"]])
        add("3-server chain: ≥ 0.5 of the single server's rate", fmt(value, "x"), check(value, lambda v: v >= 0.5))
    return ["| aim | measured here | |", "|---|---|---|"] + rows


def chart(runs, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fanouts = sorted({(int(m.group(1)), int(m.group(2))) for label in runs
                      for m in [re.match(r"fanout (\d+) x (\d+) B$", label)] if m})
    bodies = sorted({b for _, b in fanouts})
    if not fanouts:
        return
    figure, axes = plt.subplots(1, len(bodies), figsize=(6 * len(bodies), 4.2), squeeze=False)
    colours = {"tarvik": "#1f77b4", "bare": "#7f7f7f", "redis": "#d62728", "nats": "#2ca02c"}
    for axis, body in zip(axes[0], bodies):
        ns = [n for n, b in fanouts if b == body]
        width = 0.8 / len(SERVERS)
        for i, server in enumerate(SERVERS):
            values = [(metric(runs, f"fanout {n} x {body} B", server, "rate") or 0) / 1e6 for n in ns]
            axis.bar([x + (i - 1.5) * width for x in range(len(ns))], values, width, label=NAMES[server],
                     color=colours[server])
        axis.set_xticks(range(len(ns)), [f"1 → {n}" for n in ns])
        axis.set_title(f"Fan-out, {body}-byte bodies")
        axis.set_ylabel("delivered messages / s (millions, median)")
        axis.grid(axis="y", alpha=0.3)
    axes[0][0].legend()
    figure.tight_layout()
    figure.savefig(out, dpi=110)


def main():
    path, folder = sys.argv[1], sys.argv[2]
    quick = "--quick" in sys.argv
    runs = load(path)
    fanout = sorted([l for l in runs if l.startswith("fanout")],
                    key=lambda l: (int(l.split()[3]), int(l.split()[1])))
    rounds = max((len(s) for l in runs.values() for s in l.values()), default=0)
    out = [
        "# Benchmarks: Tarvik beside Redis pub/sub, NATS and a bare forwarder",
        "",
        f"Written by `bench/run{' --quick' if quick else ''}` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; "
        f"{rounds} rounds, the servers taken in turn within each round. Figures are medians over the rounds; "
        "every ratio is taken within one round and its median shown. The machine is shared and "
        "noisy: read the ratios, not the absolute rates. The raw lines are in `bench/results.jsonl`.",
        "",
        "## Machine",
        *machine(),
        "",
        "## The aims",
        *bars(runs),
        "",
        "## Throughput (delivered messages per second)",
        "Fan-out: one sender, N receivers, the sender keeping at most `window` messages unconfirmed "
        "(a message is confirmed when every receiver has it). Tarvik sends to \"*\" (which also reaches "
        "the sender: the generator reads and does not count those copies); Redis and NATS publish on "
        "one channel/subject. Pairs: 100 senders, each to its own receiver by name (channel), window 100 each. "
        "Server CPU per delivery is the server process's user+system time over the run divided by the "
        "messages delivered: it does not depend on how busy the rest of the machine was.",
        "",
        *throughput_table(runs, fanout + [l for l in runs if l.startswith("pairs")]),
        "",
        "![throughput by N](throughput.png)",
        "",
        "## Latency (from the send time carried in each body to its arrival)",
        *latency_table(runs, [l for l in runs if l.startswith("latency")] + fanout),
        "",
        "## Idle clients: server memory and one message to all",
        "Server resident memory after every client has connected and registered (Tarvik: a first frame "
        "naming it; Redis: SUBSCRIBE; NATS: SUB), minus before, per connection; then the time for one "
        "message to reach every client (median of 5).",
        "",
        *idle_table(runs, [l for l in runs if l.startswith("idle")]),
        "",
        "## 3-server chain (each server on a host of its own)",
        "Fan-out to 100 with 64-byte bodies, window 1000: the sender on the first server, the receivers "
        "on the third (Tarvik: the first dials the second, the second the third; NATS: a 3-node "
        "cluster, one route hop). The single-server row uses the third server alone over the same virtual "
        "network.",
        "",
        *chain_table(runs),
        "",
    ]
    profile = os.path.join(folder, "PROFILE.md")
    if os.path.exists(profile):
        out += open(profile).read().splitlines()
    with open(os.path.join(folder, "RESULTS.md"), "w") as f:
        f.write("\n".join(out) + "\n")
    chart(runs, os.path.join(folder, "throughput.png"))


if __name__ == "__main__":
    main()
