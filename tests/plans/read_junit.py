#!/usr/bin/env python3
"""Reads a JUnit XML report the way CI readers do (the element and attribute names they use)
and prints what it found as one JSON object:
{"suites": [{"name", "tests", "failures", "errors", "cases": [{"name", "classname", "time",
"failure": message or null, "error": message or null, "skipped": true when it did not run}], "properties": {name: value}}]}. Exit code 1 when the file is not
well-formed XML or lacks what a reader needs."""
import json
import sys
import xml.etree.ElementTree as ET


def main(path):
    root = ET.parse(path).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    if root.tag not in ("testsuite", "testsuites") or not suites:
        print("no testsuite element", file=sys.stderr)
        return 1
    out = []
    for suite in suites:
        cases = []
        for case in suite.findall("testcase"):
            failure = case.find("failure")
            error = case.find("error")
            cases.append({
                "name": case.attrib["name"],
                "classname": case.attrib["classname"],
                "time": float(case.attrib["time"]),
                "failure": None if failure is None else failure.attrib["message"],
                "error": None if error is None else error.attrib["message"],
                "skipped": case.find("skipped") is not None,
                "out": case.findtext("system-out"),
            })
        tests = int(suite.attrib["tests"])
        failures = int(suite.attrib["failures"])
        errors = int(suite.attrib["errors"])
        skipped = int(suite.attrib.get("skipped", "0"))
        if tests != len(cases) or failures != sum(c["failure"] is not None for c in cases) or \
                errors != sum(c["error"] is not None for c in cases) or \
                skipped != sum(c["skipped"] for c in cases):
            print("the counts of the testsuite disagree with its testcases", file=sys.stderr)
            return 1
        properties = {p.attrib["name"]: p.attrib["value"] for p in suite.findall("properties/property")}
        out.append({"name": suite.attrib["name"], "tests": tests, "failures": failures,
                    "errors": errors, "skipped": skipped, "cases": cases, "properties": properties})
    print(json.dumps({"suites": out}))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1]))
    except (ET.ParseError, KeyError, ValueError) as e:
        print(f"not a JUnit report: {e}", file=sys.stderr)
        sys.exit(1)
