#!/usr/bin/env python3
"""The manual page and the help pages read beside the program.

- Every option that --help lists has its entry in the manual page's OPTIONS, and every entry
  there is an option --help lists.
- Every synopsis of a face on the help pages names only that face's options as --help lists
  them; the contents page (index.html) names all of them.
- Every face's synopsis runs: its required part, each placeholder given a value, exits 0 on the
  built-in card.
- Every example of the manual page and every command example of the help pages that names no
  placeholder runs and exits 0.
Usage: check_docs.py PROGRAM SOURCE_DIR
"""
import html
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

program, source = os.path.abspath(sys.argv[1]), pathlib.Path(sys.argv[2]).resolve()
failures = []
work = pathlib.Path(tempfile.mkdtemp())
runtime = work / "runtime"
runtime.mkdir(mode=0o700)
env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work / "config"), XDG_DATA_HOME=str(work / "data"),
           XDG_RUNTIME_DIR=str(runtime),
           PULSE_SERVER="unix:" + str(work / "no-server"), QT_QPA_PLATFORM="offscreen")
OPTION = re.compile(r"--[a-z][a-z-]*")


def run(args, what, timeout=300):
    try:
        done = subprocess.run([program, *args], env=env, cwd=work, capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        failures.append(f"{what}: did not end in {timeout} s")
        return None
    if done.returncode != 0:
        failures.append(f"{what}: exit {done.returncode}: {done.stderr.strip()[:300]}")
    return done


# --help: each face's options, the face named by its first option ("" for the window).
usage = run(["--help"], "--help").stdout
faces = {}
face = None
for line in usage.splitlines():
    if line.strip().startswith("QuillonMeter"):
        first = re.match(r"\s*QuillonMeter (--[a-z-]+)", line)
        face = first.group(1) if first and not line.strip().startswith("QuillonMeter [") else ""
        faces[face] = {"text": line.strip(), "options": set()}
    elif face is not None and line.startswith("  "):
        faces[face]["text"] += " " + line.strip()
    else:
        continue
    faces[face]["options"] |= set(OPTION.findall(line))
every_option = set().union(*(f["options"] for f in faces.values()))

# The manual page's OPTIONS entries.
page = (source / "data" / "quillonmeter.1").read_text()
options_section = page[page.index(".SH OPTIONS"):page.index(".SH", page.index(".SH OPTIONS") + 1)]
entries = set()
for tag in re.findall(r"^\.TP\n\.B[IR]? (\S+)", options_section, re.M):
    name = tag.replace("\\-", "-").strip('"')
    if name.startswith("--"):
        entries.add(name)
for missing in sorted(every_option - entries):
    failures.append(f"the manual page's OPTIONS has no entry for {missing}, which --help lists")
for extra in sorted(entries - every_option):
    failures.append(f"the manual page's OPTIONS has an entry for {extra}, which --help does not list")

# The help pages' synopses.
for path in sorted((source / "help").glob("*.html")):
    text = path.read_text()
    blocks = [html.unescape(re.sub(r"<[^>]+>", "", m)) for m in re.findall(r"<code>(QuillonMeter --.*?)</code>", text, re.S)]
    blocks += [line for pre in re.findall(r"<pre[^>]*>(.*?)</pre>", text, re.S)
               for line in html.unescape(re.sub(r"<[^>]+>", "", pre)).splitlines() if line.startswith("QuillonMeter --")]
    for synopsis in blocks:
        synopsis = " ".join(synopsis.split("#")[0].split())
        first = OPTION.search(synopsis).group(0)
        name = first if first in faces else ""
        named = set(OPTION.findall(synopsis))
        if name == "" and first not in faces[""]["options"]:
            # A face shown with its window options (--serve beside --headless, say).
            name = next((f for f in faces if f and first in faces[f]["options"]), "")
        allowed = faces[name]["options"] if name in faces else set()
        for unknown in sorted(named - allowed):
            failures.append(f"help/{path.name}: {synopsis[:70]}...: {unknown} is no option of {name or 'the window'}")
        if path.name == "index.html" and name and synopsis.startswith("QuillonMeter " + name):
            for missing in sorted(allowed - named - {"--settings", "--os-major"}):
                failures.append(f"help/index.html: the synopsis of {name} lacks {missing}")

# Each face's synopsis, its required part with a value for each placeholder.
tone = work / "tone.wav"
plan = work / "plan.json"
plan.write_text(json.dumps({"name": "docs", "steps": [
    {"name": "path", "measure": "check-path", "limits": [{"reading": "latency_frames", "min": 0}]}]}))
values = {"SECONDS": "1", "FILE": str(tone), "OUT.csv": str(work / "out.csv"), "OUT.wav|OUT.flac": str(work / "out.wav"),
          "HZ": "48000", "S": "1", "TONE": "sine,1000", "PLAN.json": str(plan),
          "dynamic-range|idle-noise|crosstalk|channel-match|linearity": "idle-noise",
          "ID": "1", "csv|frd|wav|png|svg": "csv", "OUT": str(work / "out.export"), "PLAN": "docs"}
run(["--generate", str(tone), "--rate", "48000", "--seconds", "2", "--tone", "sine,1000"], "making a tone")
# A measurement in the library (the user's own file in the work folder) for --library-export.
run(["--check-path", "--store"], "storing a path check")
for name, face_usage in faces.items():
    if name in ("", "--help"):
        continue  # the window does not end by itself; --help ran above
    required = re.sub(r"\[[^\[\]]*(\[[^\[\]]*\][^\[\]]*)*\]", "", face_usage["text"]).split()[1:]
    args = [values.get(token, token) for token in required]
    if name == "--sound-report":
        args = [name, str(work / "report.txt")]
    unplaced = [a for a in args if re.fullmatch(r"[A-Z][A-Z_.|a-z]*", a) and a not in values.values()]
    if unplaced:
        failures.append(f"the synopsis of {name} has placeholders this check cannot fill: {unplaced}")
        continue
    run(args, "synopsis " + " ".join(required))
    for made in work.glob("out.*"):
        made.unlink()

# The examples: the manual page's EXAMPLES and the help pages' command lines without placeholders.
examples = []
for block in re.findall(r"^\.EX\n(.*?)^\.EE", page[page.index(".SH EXAMPLES"):], re.S | re.M):
    text = block.replace("\\-", "-").replace("\\e\n", " ").replace("\\e", "\\")
    examples += [("the manual page", line) for line in text.splitlines() if line.strip().startswith("QuillonMeter")]
for path in sorted((source / "help").glob("*.html")):
    for pre in re.findall(r"<pre[^>]*>(.*?)</pre>", path.read_text(), re.S):
        for line in html.unescape(re.sub(r"<[^>]+>", "", pre)).splitlines():
            command = line.split("#")[0].strip()
            # A line of a shell session (a redirection, a pipe, a server sent to the background)
            # is run by the test of that session, not here.
            shell = re.search(r"[&|<>;$`]", command)
            if command.startswith("QuillonMeter --") and not shell and not re.search(r"\b[A-Z]{2,}\b", command):
                examples.append((f"help/{path.name}", command))
for where, command in examples:
    run(command.split()[1:], f"{where}: {command}")

for failure in failures:
    print(failure)
print(f"{len(faces)} faces, {len(entries)} manual page entries, {len(examples)} examples; {len(failures)} departures")
sys.exit(1 if failures else 0)
