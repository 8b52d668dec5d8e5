#!/usr/bin/env python3
"""The JSON faces held against their schema files by a real JSON Schema validator.

Each schema file in data/schema must be a valid JSON Schema 2020-12 document; then the program
is run on the built-in card (no sound server) and on files it writes itself, and every line of
--analyze (plain, calibrated, with a pair and --imd, every block), --headless, --check-path and
--run-plan is validated against its schema. Usage: check_faces.py PROGRAM SCHEMA_DIR
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

program, schema_dir = sys.argv[1], pathlib.Path(sys.argv[2])
failures = []
schemas = {}
for path in sorted(schema_dir.glob("*.schema.json")):
    schema = json.loads(path.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    schemas[path.name.removesuffix(".schema.json")] = jsonschema.Draft202012Validator(schema)
for name in ("readings-line", "check-path", "plan-step"):
    if name not in schemas:
        failures.append(f"no schema file {name}.schema.json")

work = pathlib.Path(tempfile.mkdtemp())
runtime = work / "runtime"
runtime.mkdir(mode=0o700)
env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work / "config"),
           XDG_RUNTIME_DIR=str(runtime), PULSE_SERVER="unix:" + str(work / "no-server"),
           QT_QPA_PLATFORM="offscreen")


def run(*args, expect=0):
    done = subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=120)
    if expect is not None and done.returncode != expect:
        failures.append(f"{' '.join(args)}: exit {done.returncode}, not {expect}: {done.stderr.strip()}")
    return done.stdout


def hold(schema, text, what):
    lines = [line for line in text.splitlines() if line]
    if not lines:
        failures.append(f"{what}: no line to hold against {schema}")
    for line in lines:
        value = json.loads(line)
        for error in schemas[schema].iter_errors(value):
            failures.append(f"{what}: {error.json_path}: {error.message}")


tone = work / "tone.wav"
pair = work / "pair.wav"
ccif = work / "ccif.flac"
run("--generate", str(tone), "--rate", "96000", "--seconds", "2", "--tone", "sine,1000", "--format", "24",
    "--dither")
run("--generate", str(pair), "--rate", "48000", "--seconds", "2", "--tone", "sine,60", "--tone", "sine,7000",
    "--format", "32f")
run("--generate", str(ccif), "--rate", "48000", "--seconds", "2", "--tone", "sine,19000", "--tone", "sine,20000",
    "--format", "24")
hold("readings-line", run("--analyze", str(tone)), "--analyze")
hold("readings-line", run("--analyze", str(tone), "--every-block", "--input-volts", "1.5", "--load", "8"),
     "--analyze --every-block --input-volts --load")
hold("readings-line", run("--analyze", str(pair), "--imd", "smpte"), "--analyze --imd smpte")
hold("readings-line", run("--analyze", str(ccif), "--imd", "ccif"), "--analyze --imd ccif")
hold("readings-line", run("--headless", "2", "--start-current", "--settings", str(work / "h.ini")), "--headless")
hold("check-path", run("--check-path", "--settings", str(work / "c.ini")), "--check-path")
plan = work / "plan.json"
plan.write_text(json.dumps({
    "name": "schema check",
    "steps": [
        {"name": "readings", "measure": "readings",
         "limits": [{"reading": "left.thd_percent", "max": 100}, {"reading": "left.settled", "equals": True}]},
        {"name": "path", "measure": "check-path", "limits": [{"reading": "latency_frames", "min": 0}]},
    ]}))
# A plan's steps may pass or fail on the built-in card; each line holds to the schema either way.
hold("plan-step", run("--run-plan", str(plan), "--settings", str(work / "p.ini"), expect=None),
     "--run-plan")

for failure in failures:
    print(failure)
print(f"{len(schemas)} schemas checked; {len(failures)} departures")
sys.exit(1 if failures else 0)
