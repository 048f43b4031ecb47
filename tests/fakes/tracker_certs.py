"""Test certificates made with the openssl command: a CA for the client and a server certificate."""

import os
import secrets
import subprocess

MODES = ("trusted", "untrusted", "wronghost")

CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = {cn}
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = {san}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

KEY_ARGS = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def _openssl(args, cwd):
    result = subprocess.run(["openssl"] + args, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr.strip()))


def _config(directory, name, cn, san):
    path = os.path.join(directory, name)
    with open(path, "w") as handle:
        handle.write(CONFIG.format(cn=cn, san=san))
    return path


def _make_ca(directory, stem, cn):
    config = _config(directory, stem + ".cnf", cn, "DNS:unused.invalid")
    _openssl(["req", "-x509", "-config", config, "-extensions", "v3_ca"] + KEY_ARGS +
             ["-keyout", stem + ".key", "-out", stem + ".pem", "-days", "7", "-sha256"],
             directory)
    return os.path.join(directory, stem + ".pem"), os.path.join(directory, stem + ".key")


def make_certificates(directory, mode):
    """Writes the files into `directory` and returns (CA file for the client, server certificate,
    server key). In "untrusted" mode a second CA, which the client is not given, signs the server
    certificate; in "wronghost" mode the given CA signs a certificate for another host name."""
    if mode not in MODES:
        raise ValueError("unknown certificate mode " + mode)
    os.makedirs(directory, exist_ok=True)
    ca_file, ca_key = _make_ca(directory, "ca", "Quorvex Fake Tracker Test CA")
    signer_file, signer_key = ca_file, ca_key
    if mode == "untrusted":
        signer_file, signer_key = _make_ca(directory, "other-ca", "Quorvex Untrusted Test CA")
    if mode == "wronghost":
        cn, san = "wrong-host.invalid", "DNS:wrong-host.invalid"
    else:
        cn, san = "127.0.0.1", "IP:127.0.0.1,DNS:localhost"
    config = _config(directory, "server.cnf", cn, san)
    _openssl(["req", "-new", "-config", config] + KEY_ARGS +
             ["-keyout", "server.key", "-out", "server.csr"], directory)
    _openssl(["x509", "-req", "-in", "server.csr", "-CA", signer_file, "-CAkey", signer_key,
              "-set_serial", "0x" + secrets.token_hex(8), "-days", "7", "-sha256",
              "-extfile", config, "-extensions", "v3_server", "-out", "server.pem"], directory)
    return (ca_file, os.path.join(directory, "server.pem"), os.path.join(directory, "server.key"))
