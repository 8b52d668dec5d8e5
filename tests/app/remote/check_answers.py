"""Every answer a test received from the remote interface, held to the OpenAPI description by a
real JSON Schema validator (Python's jsonschema, draft 2020-12, which OpenAPI 3.1 schemas are).

Each line of ANSWERS is {"method", "path" (with its query), "status", "content_type", "body"}.
The path must match one of the description's paths, the method one of its operations, the
status one of its responses, the content type one of that response's; a JSON body must hold to
its schema. Usage: check_answers.py OPENAPI_FILE ANSWERS
"""

import json
import pathlib
import re
import sys
import urllib.parse

import jsonschema

openapi_path, answers_path = sys.argv[1], sys.argv[2]
with open(openapi_path, encoding="utf-8") as f:
    doc = json.load(f)
jsonschema.Draft202012Validator.check_schema({"$defs": doc["components"]["schemas"]})

# The readings line, the path check's findings and the library's entries are the faces' own
# schema files (data/schema), their $defs moved into the components.
schema_dir = pathlib.Path(openapi_path).parent / "schema"
for component, name in (("ReadingsLine", "readings-line"), ("CheckPath", "check-path"),
                        ("MeasurementEntry", "library-entry")):
    own = json.loads((schema_dir / f"{name}.schema.json").read_text(encoding="utf-8"))
    own.pop("$schema")
    defs = own.pop("$defs", {})
    text = json.dumps(own)
    for key in defs:
        text = text.replace(f'"#/$defs/{key}"', f'"#/components/schemas/{component.removesuffix("Line")}'
                            f'{key.title().replace("_", "")}"')
    if json.loads(text) != doc["components"]["schemas"][component]:
        sys.exit(f"{component} departs from data/schema/{name}.schema.json")

prefix = urllib.parse.urlparse(doc["servers"][0]["url"].replace("{port}", "0")).path
templates = []
for template in doc["paths"]:
    pattern = "^" + re.sub(r"\\\{[^/]+\\\}", "[^/]+", re.escape(template)) + "$"
    templates.append((re.compile(pattern), template))


def pointer(*parts):
    return "#/" + "/".join(str(p).replace("~", "~0").replace("/", "~1") for p in parts)


failures = []
count = 0
with open(answers_path, encoding="utf-8") as f:
    for line in f:
        if not line.strip():
            continue
        answer = json.loads(line)
        count += 1
        what = f'{answer["method"]} {answer["path"]} -> {answer["status"]}'
        path = urllib.parse.urlparse(answer["path"]).path
        if not path.startswith(prefix + "/"):
            failures.append(f"{what}: not under {prefix}/")
            continue
        resource = path[len(prefix):]
        found = [t for pattern, t in templates if pattern.match(resource)]
        if not found:
            # A path the interface does not have is answered by the common 404.
            if answer["status"] != 404:
                failures.append(f"{what}: no such path in the description")
            continue
        template = found[0]
        operation = doc["paths"][template].get(answer["method"].lower())
        if operation is None:
            if answer["status"] != 405:
                failures.append(f"{what}: no such operation in the description")
            continue
        status = str(answer["status"])
        if status not in operation["responses"]:
            failures.append(f"{what}: the description has no such status")
            continue
        media = answer["content_type"].split(";")[0].strip()
        content = operation["responses"][status].get("content", {})
        if media not in content:
            failures.append(f"{what}: the description has no content type {media}")
            continue
        if media != "application/json":
            continue
        try:
            body = json.loads(answer["body"])
        except ValueError as e:
            failures.append(f"{what}: not JSON: {e}")
            continue
        # The description itself is the root, so that its references resolve.
        schema = dict(doc)
        schema["$ref"] = pointer("paths", template, answer["method"].lower(), "responses", status, "content",
                                 media, "schema")
        for error in jsonschema.Draft202012Validator(schema).iter_errors(body):
            failures.append(f"{what}: {error.json_path}: {error.message[:300]}")

for failure in failures:
    print(failure)
print(f"{count} answers held to {openapi_path}; {len(failures)} departures")
sys.exit(1 if failures or count == 0 else 0)
