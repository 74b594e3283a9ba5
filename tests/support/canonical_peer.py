"""An independent reader of golden "name text" fixture lines.

For every line: json.loads the text, write it again with Python's own compact encoder (members
in their given order, raw UTF-8, the standard escapes) and report MISMATCH when the bytes
differ. Then print one digest per line, as the mode asks:
  text     SHA-256 of the text itself (the command fingerprint)
  token    SHA-256 of the 32 bytes of the request's connection_token
  project  SHA-256 of the compact array [PROJECT_ID, action]
Usage: canonical_peer.py FIXTURE MODE [PROJECT_ID]
"""
import hashlib
import json
import sys

path, mode = sys.argv[1], sys.argv[2]
project_id = sys.argv[3] if len(sys.argv) > 3 else None
with open(path, "rb") as f:
    lines = f.read().decode("utf-8").split("\n")
for line in lines:
    if not line or line.startswith("#"):
        continue
    name, text = line.split(" ", 1)
    value = json.loads(text)
    again = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    if again != text:
        print("MISMATCH", name, again)
        continue
    if mode == "text":
        digest = hashlib.sha256(again.encode("utf-8")).hexdigest()
    elif mode == "token":
        digest = hashlib.sha256(bytes(value["connection_token"])).hexdigest()
    elif mode == "project":
        canon = json.dumps([project_id, value], separators=(",", ":"), ensure_ascii=False)
        digest = hashlib.sha256(canon.encode("utf-8")).hexdigest()
    else:
        digest = "-"
    print(name, digest)
