#!/usr/bin/python3
# A stand-in for the LOD helper whose behaviour each test chooses through ORVO_FAKE_LOD_* environment
# variables (the tool runs its helper with its own environment).
#
#   ORVO_FAKE_LOD_REQUEST_COPY  file to which the request is copied
#   ORVO_FAKE_LOD_MODE          truncate (default): the first `target` indices of the request;
#                               floor:N: the first max(target, N) indices (at most all of them);
#                               result: the bytes of ORVO_FAKE_LOD_RESULT as they stand;
#                               hang: never answer; flood-stdout / flood-stderr: write without end
#   ORVO_FAKE_LOD_ERROR         result error (default 0.001)
#   ORVO_FAKE_LOD_STDERR        bytes (hex) written to standard error
#   ORVO_FAKE_LOD_EXIT          exit status (default 0)
#   ORVO_FAKE_LOD_TOUCH         a file this run creates (someone else's file appearing during a build)
import os
import struct
import sys
import time

request = sys.stdin.buffer.read()
if os.environ.get("ORVO_FAKE_LOD_REQUEST_COPY"):
    with open(os.environ["ORVO_FAKE_LOD_REQUEST_COPY"], "wb") as copy:
        copy.write(request)
mode = os.environ.get("ORVO_FAKE_LOD_MODE", "truncate")
if os.environ.get("ORVO_FAKE_LOD_TOUCH") and not os.path.exists(os.environ["ORVO_FAKE_LOD_TOUCH"]):
    with open(os.environ["ORVO_FAKE_LOD_TOUCH"], "wb") as other:
        other.write(b"someone else's file")
if os.environ.get("ORVO_FAKE_LOD_STDERR"):
    sys.stderr.buffer.write(bytes.fromhex(os.environ["ORVO_FAKE_LOD_STDERR"]))
    sys.stderr.flush()

if mode == "hang":
    time.sleep(3600)
elif mode.startswith("flood-"):
    stream = sys.stdout.buffer if mode == "flood-stdout" else sys.stderr.buffer
    block = b"x\n" * 32768
    while True:
        stream.write(block)
elif mode == "result":
    with open(os.environ["ORVO_FAKE_LOD_RESULT"], "rb") as result:
        sys.stdout.buffer.write(result.read())
else:
    vertices, index_count, attributes, target = struct.unpack_from("<4I", request, 12)
    indices_at = 36 + 12 * vertices + 4 * vertices * attributes + 4 * attributes
    indices = struct.unpack_from("<%dI" % index_count, request, indices_at)
    keep = target
    if mode.startswith("floor:"):
        keep = min(index_count, max(target, int(mode[6:])))
    kept = indices[:keep]
    error = float(os.environ.get("ORVO_FAKE_LOD_ERROR", "0.001"))
    sys.stdout.buffer.write(b"ORVOLOD1" + struct.pack("<IIf", 1, len(kept), error) + struct.pack("<%dI" % len(kept), *kept))
sys.stdout.flush()
sys.exit(int(os.environ.get("ORVO_FAKE_LOD_EXIT", "0")))
