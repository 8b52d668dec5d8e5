#!/usr/bin/env python3
"""A production check: a reading at 1 kHz and a level sweep, each held to its limits; the
outcome as a JUnit file for the test line's CI, and as the exit code (0 all pass, 1 a limit
failed, 2 the check could not run).

Usage: production_check.py [--junit FILE] [--serial SERIAL] [--max-thd PERCENT]
"""

import argparse
import sys
import time
import xml.etree.ElementTree as ET

import quillonmeter

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--junit", default="production-check.xml")
parser.add_argument("--serial", default="")
parser.add_argument("--max-thd", type=float, default=0.05, help="THD limit, percent")
parser.add_argument("--level-window", type=float, default=0.5, help="dB the 1 kHz level may be off")
args = parser.parse_args()

cases = []  # (name, seconds, failure text or "")


def check(name, run):
    started = time.monotonic()
    try:
        failure = run()
    except quillonmeter.RemoteError as e:
        failure = f"the step could not run: {e}"
    cases.append((name, time.monotonic() - started, failure))
    print(f'{name}: {"FAIL " + failure if failure else "pass"}', flush=True)


try:
    meter = quillonmeter.connect()
    status = meter.status()
except (OSError, ValueError, KeyError, quillonmeter.RemoteError) as e:
    print(f"the program cannot be reached: {e}", file=sys.stderr)
    sys.exit(2)


def one_khz():
    reading = meter.measure({"tones": [{"start": 1000}], "level": -6, "dither": True, "running": True}, settle_s=0.2)
    problems = []
    for side in ("left", "right"):
        r = reading[side]
        if r["thd_percent"] is None or r["thd_percent"] > args.max_thd:
            problems.append(f'{side} THD {r["thd_percent"]} % above {args.max_thd} %')
        # -6 dB below the generator's maximum of -12.04 dBFS, through a path of 0 dB gain.
        if r["fundamental_dbfs"] is None or abs(r["fundamental_dbfs"] + 18.04) > args.level_window:
            problems.append(f'{side} level {r["fundamental_dbfs"]} dBFS off -18.04 by more than {args.level_window} dB')
    return "; ".join(problems)


def level_sweep():
    sweep = meter.run_sweep(kind="level", frequency=1000, start=-40, to=-20, step=10)  # dBFS
    if sweep["state"] != "done":
        return f'the sweep {sweep["state"]} after {sweep["points_done"]} of {sweep["points_total"]} points'
    worst = max(row["thd_percent"] for row in sweep["rows"] if row["thd_percent"] is not None)
    return f"THD {worst} % above {args.max_thd} %" if worst > args.max_thd else ""


check("THD and level at 1 kHz", one_khz)
check("THD over a level sweep", level_sweep)

suite = ET.Element("testsuite", name="Production check", tests=str(len(cases)),
                   failures=str(sum(1 for c in cases if c[2])), errors="0", skipped="0", time=f"{sum(c[1] for c in cases):.3f}")
properties = ET.SubElement(suite, "properties")
for name, value in (("serial", args.serial), ("version", status["version"]), ("rate", str(status["rate"])),
                    ("format", status["format"]), ("input_device", status["input_device"]),
                    ("output_device", status["output_device"])):
    ET.SubElement(properties, "property", name=name, value=value)
for name, seconds, failure in cases:
    case = ET.SubElement(suite, "testcase", classname="production", name=name, time=f"{seconds:.3f}")
    if failure:
        ET.SubElement(case, "failure", message=failure, type="limit")
root = ET.Element("testsuites")
root.append(suite)
ET.ElementTree(root).write(args.junit, encoding="utf-8", xml_declaration=True)
sys.exit(1 if any(c[2] for c in cases) else 0)
