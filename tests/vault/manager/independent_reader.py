#!/usr/bin/env python3
"""Opens a vault directory with nothing but the published file format and stock libraries.

Usage: independent_reader.py VAULT_DIR PASSWORD_HEX

Derives the key-encryption key from the password (Argon2id), unwraps the root key, derives the
body and audit keys (HKDF-SHA-256), decrypts the body and every attachment file
(XChaCha20-Poly1305) and prints a JSON report on standard output. Any disagreement with the
format ends the script with a message on standard error and exit status 1.
"""

import base64
import hashlib
import json
import os
import stat
import struct
import sys
import uuid

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt

ENVELOPE_KEYS = ["magic", "format_version", "vault_id", "kdf", "salt", "wrap_nonce",
                 "wrapped_root_key", "body_nonce", "body_ciphertext", "attachments"]
KDF_KEYS = ["algorithm", "memory_kib", "iterations", "parallelism"]
BLOB_KEYS = ["id", "bytes", "digest"]


class FormatError(Exception):
    pass


def check(condition, message):
    if not condition:
        raise FormatError(message)


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    check(len(keys) == len(set(keys)), "repeated key in %r" % keys)
    return dict(pairs)


def b64(text, length=None):
    """Standard alphabet, no padding, canonical: the one text of its bytes."""
    check(isinstance(text, str) and "=" not in text, "padded or non-string base64")
    raw = base64.b64decode(text + "=" * (-len(text) % 4), validate=True)
    check(base64.b64encode(raw).decode("ascii").rstrip("=") == text, "non-canonical base64")
    if length is not None:
        check(len(raw) == length, "base64 of %d bytes, expected %d" % (len(raw), length))
    return raw


def u32(*values):
    return b"".join(struct.pack("<I", v) for v in values)


def main():
    vault_dir, password = sys.argv[1], bytes.fromhex(sys.argv[2])
    with open(os.path.join(vault_dir, "vault.tmbl"), "rb") as f:
        text = f.read().decode("utf-8")
    envelope = json.loads(text, object_pairs_hook=no_duplicates)

    # Compact, keys in the fixed order, attachments left out when there are none.
    check(json.dumps(envelope, separators=(",", ":"), ensure_ascii=False) == text,
          "envelope text is not compact")
    expected_keys = ENVELOPE_KEYS if envelope.get("attachments") else ENVELOPE_KEYS[:-1]
    check(list(envelope) == expected_keys, "envelope keys %r" % list(envelope))
    check(envelope["magic"] == "TAMBERLYN_VAULT", "magic")
    check(envelope["format_version"] == 1, "format_version")
    vault_id = uuid.UUID(envelope["vault_id"])
    check(str(vault_id) == envelope["vault_id"], "vault id not lower-case hyphenated")

    kdf = envelope["kdf"]
    check(list(kdf) == KDF_KEYS, "kdf keys %r" % list(kdf))
    check(kdf["algorithm"] == "argon2id-v19", "algorithm")
    salt = b64(envelope["salt"], 16)
    kek = hash_secret_raw(password, salt, time_cost=kdf["iterations"],
                          memory_cost=kdf["memory_kib"], parallelism=kdf["parallelism"],
                          hash_len=32, type=Type.ID, version=19)

    magic_version_id = b"TAMBERLYN_VAULT" + u32(1) + vault_id.bytes
    wrap_aad = (magic_version_id + kdf["algorithm"].encode("utf-8") +
                u32(kdf["memory_kib"], kdf["iterations"], kdf["parallelism"]) + salt)
    root_key = crypto_aead_xchacha20poly1305_ietf_decrypt(
        b64(envelope["wrapped_root_key"], 48), wrap_aad, b64(envelope["wrap_nonce"], 24), kek)
    check(len(root_key) == 32, "root key length")

    def subkey(label):
        return HKDF(algorithm=hashes.SHA256(), length=32, salt=vault_id.bytes,
                    info=label).derive(root_key)

    body_aad = magic_version_id + b"body"
    body = crypto_aead_xchacha20poly1305_ietf_decrypt(
        b64(envelope["body_ciphertext"]), body_aad, b64(envelope["body_nonce"], 24),
        subkey(b"tamberlyn/body/v1"))
    document = json.loads(body.decode("utf-8"), object_pairs_hook=no_duplicates)
    check(document["format_version"] == 14, "body format version")

    listed = {}
    for blob in envelope.get("attachments", []):
        check(list(blob) == BLOB_KEYS, "blob keys %r" % list(blob))
        check(blob["id"] not in listed, "blob listed twice")
        listed[blob["id"]] = blob

    fields = {}
    used = set()
    for record in document["records"]:
        for field in record["fields"]:
            attachment = field.get("attachment")
            if attachment is None:
                fields[field["handle"]] = {"kind": field["kind"], "inline": True,
                                           "hex": bytes(field.get("value", [])).hex()}
                continue
            check(not field.get("value"), "attachment field with an inline value")
            blob = attachment["blob"]
            check(listed.get(blob["id"]) == blob, "attachment not listed as it is in the body")
            used.add(blob["id"])
            blob_id = uuid.UUID(blob["id"])
            path = os.path.join(vault_dir, "attachments", blob_id.hex + ".bin")
            info = os.lstat(path)
            check(stat.S_ISREG(info.st_mode), "attachment is not a regular file")
            check(stat.S_IMODE(info.st_mode) == 0o600, "attachment mode %o" % info.st_mode)
            check(info.st_size == blob["bytes"], "attachment size")
            with open(path, "rb") as f:
                data = f.read()
            check(hashlib.sha256(data).digest() == bytes(blob["digest"]), "file digest")
            aad = b"tamberlyn/attachment/v1:" + blob_id.bytes
            plain = crypto_aead_xchacha20poly1305_ietf_decrypt(data[24:], aad, data[:24],
                                                              bytes(attachment["key"]))
            check(len(plain) == attachment["plaintext_bytes"], "plaintext length")
            check(len(data) == len(plain) + 40, "file is not nonce, ciphertext and tag")
            check(hashlib.sha256(plain).digest() == bytes(attachment["plaintext_digest"]),
                  "plaintext digest")
            fields[field["handle"]] = {"kind": field["kind"], "inline": False, "hex": plain.hex()}
    check(used == set(listed), "listed blob that no field uses")

    print(json.dumps({
        "vault_id": str(vault_id),
        "wrap_aad_bytes": len(wrap_aad),
        "body_aad_bytes": len(body_aad),
        "audit_key": subkey(b"tamberlyn/audit/v1").hex(),
        "display_name": document.get("display_name", ""),
        "fields": fields,
    }))


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # any failure is a disagreement with the format
        print("%s: %s" % (type(error).__name__, error), file=sys.stderr)
        sys.exit(1)
