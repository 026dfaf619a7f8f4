#!/usr/bin/env python3
"""Checks run reports against docs/report.schema.json: validate_report.py SCHEMA REPORT...

Exits 0 when every report is valid, 1 when one is not (the errors on standard
error), and 77 when the jsonschema module is missing, so that a caller can skip.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema missing (apt-get install python3-jsonschema)", file=sys.stderr)
    sys.exit(77)


def main(arguments):
    with open(arguments[0], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    valid = True
    for path in arguments[1:]:
        with open(path, encoding="utf-8") as report_file:
            report = json.load(report_file)
        for error in validator.iter_errors(report):
            valid = False
            where = "/".join(str(part) for part in error.absolute_path)
            print(f"{path}: {where}: {error.message}", file=sys.stderr)
    return 0 if valid else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
