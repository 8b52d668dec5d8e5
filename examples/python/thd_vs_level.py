#!/usr/bin/env python3
"""THD against level: the generator steps through the levels at 1 kHz and each settled reading
is printed as CSV (level_db,fundamental_dbfs,left_thd_percent,right_thd_percent).

Usage: thd_vs_level.py [--from DB] [--to DB] [--step DB] [--frequency HZ]
"""

import argparse

import quillonmeter

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--from", dest="start", type=float, default=-40.0)
parser.add_argument("--to", type=float, default=0.0)
parser.add_argument("--step", type=float, default=10.0)
parser.add_argument("--frequency", type=float, default=1000.0)
args = parser.parse_args()

meter = quillonmeter.connect()
print("level_db,fundamental_dbfs,left_thd_percent,right_thd_percent")
level = args.start
while level <= args.to + 1e-9:
    reading = meter.measure({"tones": [{"start": args.frequency}], "level": level, "dither": True, "running": True})
    left, right = reading["left"], reading["right"]
    print(f'{level:g},{left["fundamental_dbfs"]},{left["thd_percent"]},{right["thd_percent"]}', flush=True)
    level += args.step
