#!/usr/bin/env python3
"""The lines of --library-list held against data/schema/library-entry.schema.json by a real
JSON Schema validator: the program stores a path check and a swept sine on the built-in card
(no sound server) into a library of the test's own, then lists it.
Usage: check_library_list.py PROGRAM SCHEMA_FILE
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

program, schema_path = sys.argv[1], pathlib.Path(sys.argv[2])
schema = json.loads(schema_path.read_text())
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

work = pathlib.Path(tempfile.mkdtemp())
runtime = work / "runtime"
runtime.mkdir(mode=0o700)
env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work / "config"), XDG_DATA_HOME=str(work / "data"),
           XDG_RUNTIME_DIR=str(runtime), PULSE_SERVER="unix:" + str(work / "no-server"), QT_QPA_PLATFORM="offscreen")
failures = []


def run(*args):
    done = subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        failures.append(f"{' '.join(args)}: exit {done.returncode}: {done.stderr.strip()}")
    return done.stdout


run("--check-path", "--settings", str(work / "c.ini"), "--store", "--name", "path", "--dut", "SN-1",
    "--operator", "Ana", "--notes", "with \"quotes\", commas")
run("--sweep-frequency", str(work / "s.csv"), "--method", "swept", "--seconds", "1", "--settings",
    str(work / "s.ini"), "--store")
lines = [line for line in run("--library-list").splitlines() if line]
if len(lines) != 2:
    failures.append(f"{len(lines)} lines listed, not 2")
for line in lines:
    for error in validator.iter_errors(json.loads(line)):
        failures.append(f"{error.json_path}: {error.message}")
for failure in failures:
    print(failure)
print(f"{len(lines)} lines checked; {len(failures)} departures")
sys.exit(1 if failures else 0)
