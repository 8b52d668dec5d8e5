#!/usr/bin/env python3
"""The lines of --library-list and the object of --library-yield held against their schema
files (library-entry and library-yield in SCHEMA_DIR) by a real JSON Schema validator: the
program stores a path check, a swept sine and a plan's run on the built-in card (no sound server)
into a library of the test's own, then lists it and counts the plan's yield.
Usage: check_library_list.py PROGRAM SCHEMA_DIR
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

program, schema_dir = sys.argv[1], pathlib.Path(sys.argv[2])
validators = {}
for name in ("library-entry", "library-yield"):
    schema = json.loads((schema_dir / f"{name}.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validators[name] = jsonschema.Draft202012Validator(schema)

work = pathlib.Path(tempfile.mkdtemp())
runtime = work / "runtime"
runtime.mkdir(mode=0o700)
env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work / "config"), XDG_DATA_HOME=str(work / "data"),
           XDG_RUNTIME_DIR=str(runtime), PULSE_SERVER="unix:" + str(work / "no-server"), QT_QPA_PLATFORM="offscreen")
failures = []


def run(*args, expect=0):
    done = subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=120)
    if done.returncode != expect:
        failures.append(f"{' '.join(args)}: exit {done.returncode}: {done.stderr.strip()}")
    return done.stdout


run("--check-path", "--settings", str(work / "c.ini"), "--store", "--name", "path", "--dut", "SN-1",
    "--operator", "Ana", "--notes", "with \"quotes\", commas")
run("--sweep-frequency", str(work / "s.csv"), "--method", "swept", "--seconds", "1", "--settings",
    str(work / "s.ini"), "--store")
plan = work / "plan.json"
plan.write_text(json.dumps({"name": "schema plan", "steps": [
    {"name": "path", "measure": "check-path", "limits": [{"reading": "latency_frames", "max": -1}]}]}))
run("--run-plan", str(plan), "--settings", str(work / "p.ini"), "--store", expect=1)  # its limit fails
lines = [line for line in run("--library-list").splitlines() if line]
if len(lines) != 4:
    failures.append(f"{len(lines)} lines listed, not 4")
yields = [line for line in run("--library-yield", "schema plan").splitlines() if line]
if len(yields) != 1 or json.loads(yields[0])["failures_by_limit"] == []:
    failures.append(f"--library-yield printed {yields}")
for name, texts in (("library-entry", lines), ("library-yield", yields)):
    for line in texts:
        for error in validators[name].iter_errors(json.loads(line)):
            failures.append(f"{name}: {error.json_path}: {error.message}")
for failure in failures:
    print(failure)
print(f"{len(lines) + len(yields)} lines checked; {len(failures)} departures")
sys.exit(1 if failures else 0)
