#!/usr/bin/env python3
"""Derives the sample character examples/sample-walker/ from the corpus model CesiumMan.glb.

Writes, byte for byte the same on every run:
  model.glb      the model made character-ready (see CHANGES below)
  portrait.png   a 40x40 8-bit RGB picture rendered from the model's own mesh and texture
  LICENSE.txt    the original licence text and attribution, and what was changed
  manifest.json  a manifest of the newest schema naming the model's real clips and nodes

Needs Python 3 (standard library only) and `djpeg` (Debian package libjpeg-turbo-progs, installed by
scripts/setup.sh) to decode the model's JPEG texture.

Usage:
  scripts/make-sample-character.py [--corpus DIR] [--output DIR] [--check]
--corpus defaults to $ORVO_CORPUS, else ../shared/corpus beside the checkout (else the
workplace's /work/shared/corpus, as the test build does). --output defaults to
examples/sample-walker. --check rebuilds into a temporary folder and fails when any committed file
differs from the rebuilt one.
"""

import argparse
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUTPUT = os.path.join(REPO, "examples", "sample-walker")

# The source files, pinned by digest: a different corpus file must not silently give another sample.
SOURCE_MODEL = ("glb/khronos/CesiumMan.glb", "659349b0a374b73d5362a61070039bc8601401bbdeacbece4f3680fb4bfd41b0")
SOURCE_LICENCE = (
    "glb/khronos/LICENSES/LicenseRef-CC-BY-TM.txt",
    "7a0eedc807b6a5674247e2760be7cc1b62ec1c66ba6bb7cbed2c2cfcd4269e88",
)
SOURCE_ORIGIN = "KhronosGroup glTF Sample Models, 2.0/CesiumMan/glTF-Binary/CesiumMan.glb"
# Where the project's corpus took its copy from (the May-2023 restructured copy of the sample assets).
CORPUS_ORIGIN = "github:DRx3D/glTF-Sample-Assets-OLD@02d48689ce60:Models/CesiumMan/glTF-Binary/CesiumMan.glb"
SOURCE_URL = "https://github.com/KhronosGroup/glTF-Sample-Models/tree/main/2.0/CesiumMan"

CLIP_NAME = "Walk"  # the source's only animation is an unnamed walk cycle
SEAT_NODE = "Seat"  # added socket node, child of the hip joint
HEAD_NODE = "Head"  # added socket node, child of the head joint
HIP_JOINT = "Skeleton_torso_joint_1"
HEAD_JOINT = "Skeleton_neck_joint_2"
HAND_JOINT = "Skeleton_arm_joint_R__3_"  # the right hand holds items

# The sixteen humanoid roles, mapped onto the model's own joints. Checked below against the skeleton:
# every node is a skin joint, each role sits below its parent role, and the left side lies on +X (the
# character faces +Z, toes ahead of the ankles).
RIG_ROLES = [
    ("hips", "Skeleton_torso_joint_1"),
    ("spine", "Skeleton_torso_joint_2"),
    ("chest", "torso_joint_3"),
    ("head", "Skeleton_neck_joint_2"),
    ("upper_arm.left", "Skeleton_arm_joint_L__4_"),
    ("lower_arm.left", "Skeleton_arm_joint_L__3_"),
    ("hand.left", "Skeleton_arm_joint_L__2_"),
    ("upper_arm.right", "Skeleton_arm_joint_R"),
    ("lower_arm.right", "Skeleton_arm_joint_R__2_"),
    ("hand.right", "Skeleton_arm_joint_R__3_"),
    ("upper_leg.left", "leg_joint_L_1"),
    ("lower_leg.left", "leg_joint_L_2"),
    ("foot.left", "leg_joint_L_3"),
    ("upper_leg.right", "leg_joint_R_1"),
    ("lower_leg.right", "leg_joint_R_2"),
    ("foot.right", "leg_joint_R_3"),
]
RIG_HIERARCHY = [
    ("hips", "spine"), ("spine", "chest"), ("chest", "head"),
    ("chest", "upper_arm.left"), ("upper_arm.left", "lower_arm.left"), ("lower_arm.left", "hand.left"),
    ("chest", "upper_arm.right"), ("upper_arm.right", "lower_arm.right"), ("lower_arm.right", "hand.right"),
    ("hips", "upper_leg.left"), ("upper_leg.left", "lower_leg.left"), ("lower_leg.left", "foot.left"),
    ("hips", "upper_leg.right"), ("upper_leg.right", "lower_leg.right"), ("lower_leg.right", "foot.right"),
]

PORTRAIT_SIZE = 40
PORTRAIT_SUPERSAMPLE = 4
# Head and shoulders seen from behind, as the racer is seen in a race; the face of the model is the
# Cesium logo, a trademark that the licence does not cover, so it stays out of the identity picture.
# The frame is in metres of the camera's view: X to the viewer's right (the character's right), Y up.
PORTRAIT_CENTRE = (-0.005, 1.25)
PORTRAIT_SPAN = 0.58
PORTRAIT_BACKGROUND = (224, 232, 240)
PORTRAIT_LIGHT = (0.3, 0.5, 1.0)

MINIMAP_RGB = [106, 172, 222]  # the light blue of the model's texture

GLB_MAGIC = b"glTF"
JSON_CHUNK = 0x4E4F534A
BIN_CHUNK = 0x004E4942
FLOAT = 5126
COMPONENTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}
COMPONENT_BYTES = {5121: 1, 5123: 2, 5125: 4, 5126: 4}


def fail(message):
    sys.exit("make-sample-character: " + message)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read_pinned(corpus, entry):
    path = os.path.join(corpus, entry[0])
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        fail(f"cannot read {path}: {error.strerror}")
    if sha256(data) != entry[1]:
        fail(f"{path} is not the pinned file (SHA-256 {entry[1]})")
    return data


# ---------------------------------------------------------------- GLB container


def parse_glb(data):
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    if magic != GLB_MAGIC or version != 2 or length != len(data):
        fail("source is not a GLB 2.0 file")
    json_length, json_type = struct.unpack_from("<II", data, 12)
    if json_type != JSON_CHUNK:
        fail("source GLB does not start with its JSON chunk")
    document = json.loads(data[20 : 20 + json_length])
    offset = 20 + json_length
    bin_length, bin_type = struct.unpack_from("<II", data, offset)
    if bin_type != BIN_CHUNK:
        fail("source GLB has no BIN chunk after its JSON chunk")
    return document, data[offset + 8 : offset + 8 + bin_length]


def write_glb(document, binary):
    text = json.dumps(document, separators=(",", ":"), ensure_ascii=True, allow_nan=False).encode("ascii")
    text += b" " * (-len(text) % 4)
    binary += b"\0" * (-len(binary) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    return (
        struct.pack("<4sII", GLB_MAGIC, 2, total)
        + struct.pack("<II", len(text), JSON_CHUNK)
        + text
        + struct.pack("<II", len(binary), BIN_CHUNK)
        + binary
    )


# ---------------------------------------------------------------- accessor data


def accessor_layout(document, index):
    accessor = document["accessors"][index]
    view = document["bufferViews"][accessor["bufferView"]]
    width = COMPONENTS[accessor["type"]] * COMPONENT_BYTES[accessor["componentType"]]
    stride = view.get("byteStride", width)
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    return accessor, start, stride, width


def read_floats(document, binary, index):
    """The elements of a FLOAT accessor as tuples of Python floats (exact binary32 values)."""
    accessor, start, stride, width = accessor_layout(document, index)
    if accessor["componentType"] != FLOAT:
        fail(f"accessor {index} is not FLOAT")
    n = COMPONENTS[accessor["type"]]
    return [struct.unpack_from(f"<{n}f", binary, start + i * stride) for i in range(accessor["count"])]


def write_floats(document, binary, index, elements):
    accessor, start, stride, width = accessor_layout(document, index)
    n = COMPONENTS[accessor["type"]]
    for i, element in enumerate(elements):
        struct.pack_into(f"<{n}f", binary, start + i * stride, *element)
    accessor["min"] = [min(e[c] for e in elements) for c in range(n)]
    accessor["max"] = [max(e[c] for e in elements) for c in range(n)]


def read_integers(document, binary, index):
    accessor, start, stride, width = accessor_layout(document, index)
    n = COMPONENTS[accessor["type"]]
    code = {5121: "B", 5123: "H", 5125: "I"}[accessor["componentType"]]
    return [struct.unpack_from(f"<{n}{code}", binary, start + i * stride) for i in range(accessor["count"])]


# ---------------------------------------------------------------- matrices (column-major, as glTF)


def multiply(left, right):
    return [sum(left[k * 4 + r] * right[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]


def node_matrix(node):
    if "matrix" in node:
        return list(node["matrix"])
    tx, ty, tz = node.get("translation", [0, 0, 0])
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    sx, sy, sz = node.get("scale", [1, 1, 1])
    return [
        (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + z * w) * sx, 2 * (x * z - y * w) * sx, 0,
        2 * (x * y - z * w) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + x * w) * sy, 0,
        2 * (x * z + y * w) * sz, 2 * (y * z - x * w) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
        tx, ty, tz, 1,
    ]


IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


def world_matrices(document):
    nodes = document["nodes"]
    world = {}

    def visit(index, parent):
        world[index] = multiply(parent, node_matrix(nodes[index]))
        for child in nodes[index].get("children", []):
            visit(child, world[index])

    for root in document["scenes"][document.get("scene", 0)]["nodes"]:
        visit(root, IDENTITY)
    return world


def parents(document):
    result = {}
    for index, node in enumerate(document["nodes"]):
        for child in node.get("children", []):
            result[child] = index
    return result


# ---------------------------------------------------------------- JPEG and PNG


def decode_jpeg(jpeg):
    """RGB pixels of a baseline JPEG, decoded by libjpeg-turbo's djpeg with its exact integer DCT."""
    if shutil.which("djpeg") is None:
        fail("djpeg is missing; run scripts/setup.sh (Debian package libjpeg-turbo-progs)")
    result = subprocess.run(["djpeg", "-dct", "int", "-ppm"], input=jpeg, capture_output=True, check=False)
    if result.returncode != 0:
        fail("djpeg failed: " + result.stderr.decode(errors="replace").strip())
    ppm = result.stdout
    fields = ppm.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("djpeg did not write an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    if len(pixels) != width * height * 3:
        fail("djpeg wrote a PPM of unexpected size")
    return width, height, pixels


def encode_png(width, height, rows):
    """A non-interlaced 8-bit RGB PNG; every row unfiltered (the JPEG noise defeats the filters)."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in rows)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


# ---------------------------------------------------------------- the model


def signed_permutation(matrix):
    """The exact signed permutation that `matrix` (a rotation up to float noise) stands for."""
    exact = [float(round(v)) for v in matrix]
    if any(abs(a - b) > 1e-6 for a, b in zip(matrix, exact)):
        fail("the source's root transforms are no longer an axis permutation")
    for c in range(3):
        if sorted(abs(exact[c * 4 + r]) for r in range(3)) != [0.0, 0.0, 1.0]:
            fail("the source's root transforms are no longer an axis permutation")
    return exact


def apply3(matrix, vector):
    return tuple(sum(matrix[c * 4 + r] * vector[c] for c in range(3)) for r in range(3))


def transpose3(matrix):
    result = list(IDENTITY)
    for c in range(3):
        for r in range(3):
            result[c * 4 + r] = matrix[r * 4 + c]
    return result


def compact_views(document, binary, keep_accessors):
    """Drops the accessors not in keep_accessors and repacks the non-vertex views tightly.

    Vertex views (those with a byteStride) and views that hold an image are copied whole; every other
    view becomes the concatenation of its kept accessors, each 4-byte aligned. Gives the new binary and
    the old-to-new accessor index map.
    """
    remap = {old: new for new, old in enumerate(sorted(keep_accessors))}
    accessors = [document["accessors"][old] for old in sorted(keep_accessors)]
    images = {image["bufferView"] for image in document.get("images", [])}
    out = bytearray()
    for index, view in enumerate(document["bufferViews"]):
        out += b"\0" * (-len(out) % 4)
        start, length = view.get("byteOffset", 0), view["byteLength"]
        members = [a for a in accessors if a["bufferView"] == index]
        view["byteOffset"] = len(out)
        if "byteStride" in view or index in images:
            out += binary[start : start + length]
            continue
        members.sort(key=lambda a: a.get("byteOffset", 0))
        for accessor in members:
            size = accessor["count"] * COMPONENTS[accessor["type"]] * COMPONENT_BYTES[accessor["componentType"]]
            own = start + accessor.get("byteOffset", 0)
            out += b"\0" * (-len(out) % 4)
            accessor["byteOffset"] = len(out) - view["byteOffset"]
            out += binary[own : own + size]
        view["byteLength"] = len(out) - view["byteOffset"]
    document["accessors"] = accessors
    return out, remap


def make_model(source):
    document, binary = parse_glb(source)
    binary = bytearray(binary)
    nodes = document["nodes"]
    by_name = {node.get("name"): index for index, node in enumerate(nodes)}
    mesh_node = next(i for i, n in enumerate(nodes) if "skin" in n)
    parent_of = parents(document)
    primitive = document["meshes"][nodes[mesh_node]["mesh"]]["primitives"][0]
    skin = document["skins"][nodes[mesh_node]["skin"]]

    # 1. The skinned mesh node moves to the scene root. Renderers ignore a skinned mesh node's own
    #    transform, but bounds are computed through it, and the validator warns about a skinned mesh
    #    below other nodes. Its ancestors (Z_UP, Armature) rotate the Z-up mesh into Y-up by an axis
    #    permutation, which is baked exactly into the vertices (a permutation of binary32 values loses
    #    nothing) and undone in the inverse bind matrices, so every skinned vertex lands where it did.
    chain = []
    walk = parent_of.get(mesh_node)
    while walk is not None:
        chain.append(walk)
        walk = parent_of.get(walk)
    above = IDENTITY
    for index in reversed(chain):
        above = multiply(above, node_matrix(nodes[index]))
    permutation = signed_permutation(above)
    inverse = transpose3(permutation)
    nodes[chain[0]]["children"].remove(mesh_node)
    document["scenes"][document.get("scene", 0)]["nodes"].append(mesh_node)
    for semantic in ("POSITION", "NORMAL"):
        index = primitive["attributes"][semantic]
        elements = [apply3(permutation, v) for v in read_floats(document, binary, index)]
        write_floats(document, binary, index, elements)
    matrices = read_floats(document, binary, skin["inverseBindMatrices"])
    write_floats(document, binary, skin["inverseBindMatrices"], [tuple(multiply(m, inverse)) for m in matrices])

    # 2. Joint scale channels go: the runtime profile cannot animate joint scale, and these keys only
    #    hold float noise around 1 (checked below). The joints keep their static scale.
    joints = set(skin["joints"])
    animation = document["animations"][0]
    kept_channels, kept_samplers, dropped = [], [], []
    for channel in animation["channels"]:
        sampler = animation["samplers"][channel["sampler"]]
        if channel["target"]["path"] == "scale" and channel["target"]["node"] in joints:
            values = read_floats(document, binary, sampler["output"])
            if any(abs(c - 1.0) > 2e-6 for value in values for c in value):
                fail("a joint scale channel of the source really scales; it cannot simply be dropped")
            dropped.append(sampler["output"])
            continue
        channel["sampler"] = len(kept_samplers)
        kept_samplers.append(sampler)
        kept_channels.append(channel)
    animation["channels"], animation["samplers"] = kept_channels, kept_samplers
    if animation.get("name"):
        fail("the source animation has a name now; keep it instead of naming it")
    animation = {"name": CLIP_NAME, **animation}  # 3. the walk cycle gets a name
    document["animations"][0] = animation

    # 4. The JPEG texture becomes a PNG of the same decoded pixels (the runtime takes PNG or KTX2).
    image = document["images"][0]
    view = document["bufferViews"][image["bufferView"]]
    start = view.get("byteOffset", 0)
    jpeg = bytes(binary[start : start + view["byteLength"]])
    width, height, pixels = decode_jpeg(jpeg)
    rows = [pixels[y * width * 3 : (y + 1) * width * 3] for y in range(height)]
    png = encode_png(width, height, rows)
    image["mimeType"] = "image/png"

    # Re-pack the buffer without the dropped accessors and with the PNG in place of the JPEG.
    used = set(range(len(document["accessors"]))) - set(dropped)
    binary = binary[:start] + png + binary[start + view["byteLength"] :]
    for other in document["bufferViews"]:
        if other.get("byteOffset", 0) > start:
            other["byteOffset"] += len(png) - view["byteLength"]
    view["byteLength"] = len(png)
    binary, remap = compact_views(document, binary, used)
    for mesh in document["meshes"]:
        for prim in mesh["primitives"]:
            prim["attributes"] = {k: remap[v] for k, v in prim["attributes"].items()}
            prim["indices"] = remap[prim["indices"]]
    for each in document["skins"]:
        each["inverseBindMatrices"] = remap[each["inverseBindMatrices"]]
    for anim in document["animations"]:
        for sampler in anim["samplers"]:
            sampler["input"], sampler["output"] = remap[sampler["input"]], remap[sampler["output"]]
    document["buffers"] = [{"byteLength": len(binary) + (-len(binary) % 4)}]

    # 5. Socket nodes for the seat and the head, children of the hip and head joints, so a vehicle seat
    #    or headgear attaches to a named node of its own and name inference finds them exactly.
    for name, joint in ((SEAT_NODE, HIP_JOINT), (HEAD_NODE, HEAD_JOINT)):
        if name in by_name:
            fail(f"the source already has a node named {name}")
        nodes[by_name[joint]].setdefault("children", []).append(len(nodes))
        nodes.append({"name": name})

    document["asset"] = {
        "copyright": "(c) 2017 Cesium; CC BY 4.0 with trademark limitation; see LICENSE.txt",
        "generator": document["asset"].get("generator", "") + "; make-sample-character.py",
        "version": "2.0",
    }
    check_model(document, binary, permutation)
    return document, bytes(binary), (width, height, pixels)


def check_model(document, binary, permutation):
    """Facts the manifest relies on, checked on the finished model rather than assumed."""
    nodes = document["nodes"]
    by_name = {node.get("name"): index for index, node in enumerate(nodes)}
    skin = document["skins"][0]
    world = world_matrices(document)
    # The skinned bind pose is unchanged: each joint's world matrix times its inverse bind matrix is
    # (near) identity now that the mesh holds world-space vertices.
    for joint, matrix in zip(skin["joints"], read_floats(document, binary, skin["inverseBindMatrices"])):
        product = multiply(world[joint], list(matrix))
        if any(abs(a - b) > 1e-5 for a, b in zip(product, IDENTITY)):
            fail(f"joint {nodes[joint]['name']} does not bind where the mesh is")
    parent_of = parents(document)

    def is_ancestor(ancestor, descendant):
        walk = parent_of.get(descendant)
        while walk is not None:
            if walk == ancestor:
                return True
            walk = parent_of.get(walk)
        return False

    roles = dict(RIG_ROLES)
    if roles["hand.right"] != HAND_JOINT:
        fail("the hand socket is not the right hand")
    for role, name in RIG_ROLES:
        if name not in by_name or by_name[name] not in skin["joints"]:
            fail(f"rig role {role} names {name}, which is not a skin joint")
    for ancestor, descendant in RIG_HIERARCHY:
        if not is_ancestor(by_name[roles[ancestor]], by_name[roles[descendant]]):
            fail(f"rig role {descendant} is not below {ancestor}")
    # Facing +Z: the toes (leaf joints below the feet) are ahead of the ankles; left is then +X.
    for side, sign in (("left", 1), ("right", -1)):
        foot = by_name[roles["foot." + side]]
        toe = nodes[foot]["children"][0]
        if not world[toe][14] > world[foot][14]:
            fail("the character does not face +Z")
        for role in ("upper_arm.", "hand.", "upper_leg.", "foot."):
            if not sign * world[by_name[roles[role + side]]][12] > 0:
                fail(f"rig role {role}{side} is on the wrong side")


# ---------------------------------------------------------------- portrait


def from_behind(vector):
    """World to camera coordinates for a camera behind the character (at -Z) looking along +Z."""
    return (-vector[0], vector[1], -vector[2])


def render_portrait(document, binary, texture):
    """The head and shoulders seen from behind, orthographic, textured and lit, 40x40 RGB.

    The camera looks along its -Z; a larger camera Z is nearer. Each pixel of a 4x4 supersampled
    grid takes the nearest triangle's texel (nearest texel, no filtering) times a Lambert term; the
    grid is then averaged down. Only binary64 arithmetic on fixed inputs: the result is the same on
    every run.
    """
    tex_width, tex_height, texels = texture
    primitive = document["meshes"][0]["primitives"][0]
    positions = [from_behind(p) for p in read_floats(document, binary, primitive["attributes"]["POSITION"])]
    normals = [from_behind(n) for n in read_floats(document, binary, primitive["attributes"]["NORMAL"])]
    uvs = read_floats(document, binary, primitive["attributes"]["TEXCOORD_0"])
    indices = [e[0] for e in read_integers(document, binary, primitive["indices"])]

    size = PORTRAIT_SIZE * PORTRAIT_SUPERSAMPLE
    scale = size / PORTRAIT_SPAN
    left = PORTRAIT_CENTRE[0] - PORTRAIT_SPAN / 2
    top = PORTRAIT_CENTRE[1] + PORTRAIT_SPAN / 2
    screen = [((x - left) * scale, (top - y) * scale, z) for x, y, z in positions]
    light_length = math.sqrt(sum(c * c for c in PORTRAIT_LIGHT))
    light = [c / light_length for c in PORTRAIT_LIGHT]
    depth = [[-math.inf] * size for _ in range(size)]
    colour = [[PORTRAIT_BACKGROUND] * size for _ in range(size)]

    for t in range(0, len(indices), 3):
        a, b, c = indices[t : t + 3]
        (ax, ay, az), (bx, by, bz), (cx, cy, cz) = screen[a], screen[b], screen[c]
        area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
        if abs(area) < 1e-12:
            continue
        x0, x1 = max(0, math.floor(min(ax, bx, cx))), min(size - 1, math.ceil(max(ax, bx, cx)))
        y0, y1 = max(0, math.floor(min(ay, by, cy))), min(size - 1, math.ceil(max(ay, by, cy)))
        for py in range(y0, y1 + 1):
            sy = py + 0.5
            for px in range(x0, x1 + 1):
                sx = px + 0.5
                wa = ((bx - sx) * (cy - sy) - (by - sy) * (cx - sx)) / area
                wb = ((cx - sx) * (ay - sy) - (cy - sy) * (ax - sx)) / area
                wc = 1.0 - wa - wb
                if wa < 0 or wb < 0 or wc < 0:
                    continue
                z = wa * az + wb * bz + wc * cz
                if z <= depth[py][px]:
                    continue
                depth[py][px] = z
                u = wa * uvs[a][0] + wb * uvs[b][0] + wc * uvs[c][0]
                v = wa * uvs[a][1] + wb * uvs[b][1] + wc * uvs[c][1]
                tx = min(tex_width - 1, max(0, int(u * tex_width)))
                ty = min(tex_height - 1, max(0, int(v * tex_height)))
                n = [wa * normals[a][k] + wb * normals[b][k] + wc * normals[c][k] for k in range(3)]
                length = math.sqrt(sum(k * k for k in n)) or 1.0
                shade = 0.35 + 0.65 * max(0.0, sum(n[k] * light[k] for k in range(3)) / length)
                base = (ty * tex_width + tx) * 3
                colour[py][px] = tuple(texels[base + k] * shade for k in range(3))

    rows = []
    block = PORTRAIT_SUPERSAMPLE * PORTRAIT_SUPERSAMPLE
    for y in range(PORTRAIT_SIZE):
        row = bytearray()
        for x in range(PORTRAIT_SIZE):
            for k in range(3):
                total = sum(
                    colour[y * PORTRAIT_SUPERSAMPLE + j][x * PORTRAIT_SUPERSAMPLE + i][k]
                    for j in range(PORTRAIT_SUPERSAMPLE)
                    for i in range(PORTRAIT_SUPERSAMPLE)
                )
                row.append(min(255, max(0, int(total / block + 0.5))))
        rows.append(bytes(row))
    return encode_png(PORTRAIT_SIZE, PORTRAIT_SIZE, rows)


# ---------------------------------------------------------------- licence and manifest


# The attribution and licence note of every file derived from CesiumMan.
ATTRIBUTION = """  Attribution: CesiumMan (c) 2017 Cesium, https://cesium.com
  Licence: Creative Commons Attribution 4.0 International with Trademark Limitation
           (SPDX LicenseRef-CC-BY-TM, full text below). The Cesium logo that appears on the
           model's texture is a trademark of Cesium; its use is not covered by the licence.
"""


def licence_text(original):
    header = f"""Sample character "Sample Walker" (examples/sample-walker)
==========================================================

Derived from the glTF sample model CesiumMan.
  Original: {SOURCE_ORIGIN}
  Source:   {SOURCE_URL}
  Copy used: {CORPUS_ORIGIN}
             (SHA-256 {SOURCE_MODEL[1]})
{ATTRIBUTION}
Changes made (by scripts/make-sample-character.py, which rebuilds every file of this folder):
  - model.glb: the embedded JPEG texture is re-encoded losslessly from its decoded pixels as a PNG
    (mimeType image/png), because the character runtime accepts PNG and KTX2 textures only.
  - model.glb: the walk cycle, unnamed in the original, is named "{CLIP_NAME}".
  - model.glb: the 19 scale channels of the joints are removed (their keys only held float noise
    within 2e-6 of 1; the runtime does not animate joint scale); translations and rotations are kept.
  - model.glb: the skinned mesh node "Cesium_Man" moves from below "Z_UP"/"Armature" to the scene
    root; the axis permutation of those two nodes is baked into the vertex positions and normals and
    undone in the inverse bind matrices, so the skinned model looks and moves as before. The buffer
    is repacked without the dropped keys.
  - model.glb: two empty nodes are added as attachment points: "{SEAT_NODE}" (child of {HIP_JOINT})
    and "{HEAD_NODE}" (child of {HEAD_JOINT}).
  - model.glb: asset.copyright is set and asset.generator notes the derivation script.
  - portrait.png: a 40x40 picture rendered from the model's own mesh and texture (head and shoulders
    seen from behind, which keeps the logo on the face out of it).
  - manifest.json: written for this sample; it names the model's own clip and joint names.
These changes are licensed under the same terms as the original.

----------------------------------------------------------------------------------------------------

"""
    return header.encode("utf-8") + original


def make_manifest(portrait):
    context = {"rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "scale": 1.0, "translation_m": [0.0, 0.0, 0.0]}
    return {
        "schema": "orvo-character-source-v5",
        "id": "sample-walker",
        "display_name": "Sample Walker",
        "renderer_profile": "modern-skeletal-v1",
        "license": {
            "spdx": "LicenseRef-CC-BY-TM",
            "attribution": "CesiumMan (c) 2017 Cesium, CC BY 4.0 with trademark limitation; "
            "texture re-encoded as PNG, clip named, joint scale keys removed, socket nodes added",
            "source_url": SOURCE_URL,
        },
        "identity": {
            "portrait_file": "portrait.png",
            "portrait_sha256": sha256(portrait),
            "minimap_rgb": MINIMAP_RGB,
            "short_name": "Walker",
        },
        "rig": {
            "mode": "humanoid-retarget-v1",
            "reviewed": True,
            "roles": {role: {"node": node, "inferred": False, "confidence": 1.0} for role, node in RIG_ROLES},
        },
        "animations": {"fallback": CLIP_NAME, "states": {"select.hover": CLIP_NAME}},
        "gameplay": {"donor": "alder", "vehicles": ["car", "hovercraft", "plane"]},
        "presentation": {
            "source_forward": "+z",
            "target_height_m": 1.5,
            "lod_bias": 0.0,
            "contexts": {
                "select": {"anchor": "ground", **context},
                "car": {"anchor": "seat", **context},
                "hovercraft": {"anchor": "seat", **context},
                "plane": {"anchor": "seat", **context},
            },
        },
        "sockets": {"seat": SEAT_NODE, "head": HEAD_NODE, "hand": HAND_JOINT},
    }


# ---------------------------------------------------------------- main


def build(corpus):
    source = read_pinned(corpus, SOURCE_MODEL)
    original_licence = read_pinned(corpus, SOURCE_LICENCE)
    document, binary, texture = make_model(source)
    model = write_glb(document, binary)
    portrait = render_portrait(document, binary, texture)
    manifest = (json.dumps(make_manifest(portrait), indent=2, ensure_ascii=True) + "\n").encode("ascii")
    return {
        "model.glb": model,
        "portrait.png": portrait,
        "LICENSE.txt": licence_text(original_licence),
        "manifest.json": manifest,
    }


def main():
    parser = derivation_arguments(__doc__, DEFAULT_OUTPUT)
    arguments = parser.parse_args()

    publish(build(arguments.corpus), arguments.output, arguments.check, "make-sample-character")


def derivation_arguments(doc, default_output):
    """The command line every derivation script shares: --corpus, --output and --check."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    default_corpus = os.environ.get("ORVO_CORPUS") or os.path.join(os.path.dirname(REPO), "shared", "corpus")
    if not os.path.isdir(default_corpus) and os.path.isdir("/work/shared/corpus"):
        default_corpus = "/work/shared/corpus"  # a checkout made elsewhere uses the workplace's copy
    parser.add_argument("--corpus", default=default_corpus)
    parser.add_argument("--output", default=default_output)
    parser.add_argument("--check", action="store_true")
    return parser


def publish(files, output, check, tool):
    """Writes the derived files into `output`, or with `check` fails when any committed one differs."""
    arguments = argparse.Namespace(output=output, check=check)
    if arguments.check:
        stale = []
        for name, data in files.items():
            try:
                with open(os.path.join(arguments.output, name), "rb") as handle:
                    if handle.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        if stale:
            sys.exit(f"{tool}: out of date: " + ", ".join(stale) + f"; run scripts/{tool}.py")
        print(f"{tool}: " + arguments.output + " is up to date")
        return
    os.makedirs(arguments.output, exist_ok=True)
    for name, data in files.items():
        # Written beside the target and renamed, so an interrupted run never leaves a torn file.
        with tempfile.NamedTemporaryFile(dir=arguments.output, prefix="." + name, delete=False) as handle:
            handle.write(data)
        os.chmod(handle.name, 0o644)
        os.replace(handle.name, os.path.join(arguments.output, name))
        print(f"{name}: {len(data)} bytes, sha256 {sha256(data)}")


if __name__ == "__main__":
    main()
