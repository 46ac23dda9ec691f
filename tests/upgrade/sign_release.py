#!/usr/bin/env python3
"""Signs a release as the README's "Upgrades" section lays the trailer out,
with the openssl command line and none of the project's code.

    sign_release.py KEY.pem EXECUTABLE OUTPUT VERSION PLATFORM

Writes OUTPUT and prints the key's raw public key in hex."""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

key, exe_path, out_path, version, platform = sys.argv[1:6]
with open(exe_path, 'rb') as f:
    exe = f.read()
text = ('version=%s\nplatform=%s\n' % (version, platform)).encode('utf-8')
length = struct.pack('<I', len(text))
marker = b'VMUPSIG2'
message = marker + length + text + struct.pack('<Q', len(exe)) + hashlib.sha512(exe).digest()
with tempfile.TemporaryDirectory() as d:
    msg, sig = os.path.join(d, 'message'), os.path.join(d, 'signature')
    with open(msg, 'wb') as f:
        f.write(message)
    subprocess.run(['openssl', 'pkeyutl', '-sign', '-rawin', '-inkey', key, '-in', msg, '-out', sig], check=True)
    with open(sig, 'rb') as f:
        signature = f.read()
if len(signature) != 64:
    sys.exit('openssl gave a signature of %d bytes' % len(signature))
with open(out_path, 'wb') as f:
    f.write(exe + text + length + signature + marker)
der = subprocess.run(['openssl', 'pkey', '-in', key, '-pubout', '-outform', 'DER'], check=True,
                     capture_output=True).stdout
print(der[-32:].hex())
