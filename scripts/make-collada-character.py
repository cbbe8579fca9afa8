#!/usr/bin/env python3
"""Derives examples/collada-walker/ from the corpus COLLADA model CesiumMan.dae.

The corpus file uses several constructs outside the converter's subset (a polylist, joint animations,
a JPEG texture, joints below an armature node). This script rewrites exactly those, byte for byte the
same on every run:
  CesiumMan.dae  the document inside the subset (see CHANGES in LICENSE.txt)
  CesiumMan.png  the JPEG texture re-encoded losslessly from its decoded pixels
  LICENSE.txt    the original licence text and attribution, and what was changed

Needs Python 3 (standard library only) and `djpeg` (Debian package libjpeg-turbo-progs, installed by
scripts/setup.sh).

Usage:
  scripts/make-collada-character.py [--corpus DIR] [--output DIR] [--check] [--copies N]
--copies N (default 1) places N side-by-side copies of the mesh in one triangles element, all bound
to the same skin: a larger model of the same shape for benchmarks (not committed).
"""

import importlib.util
import os
import xml.etree.ElementTree as ET

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUTPUT = os.path.join(REPO, "examples", "collada-walker")

_spec = importlib.util.spec_from_file_location("sample", os.path.join(REPO, "scripts", "make-sample-character.py"))
sample = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sample)

SOURCE_DAE = (
    "dae/khronos-sourceModels/CesiumMan/CesiumMan.dae",
    "817b085aaf8f25088b59357b560525c02e3dd804f888563103da98449ad7f0f2",
)
SOURCE_JPEG = (
    "dae/khronos-sourceModels/CesiumMan/CesiumMan.jpg",
    "30eb36a39f78303a4675348e9507c58d2cb4f29d28ef5688359bb62938feca3e",
)
SOURCE_ORIGIN = "KhronosGroup glTF Sample Models, sourceModels/CesiumMan/CesiumMan.dae"
CORPUS_ORIGIN = "github:sbtron/glTF-Sample-Models@54e8526ddf5f:sourceModels/CesiumMan/CesiumMan.dae"
NS = "http://www.collada.org/2005/11/COLLADASchema"
OLD_IMAGE_ID = "Cesium_Man_jpg"
NEW_IMAGE_ID = "Cesium_Man_png"
TEXTURE_NAME = "CesiumMan.png"
COPY_SPACING = 1.0  # metres along X between the copies of --copies


def q(tag):
    return "{" + NS + "}" + tag


def only(parent, path):
    found = parent.findall(path)
    if len(found) != 1:
        sample.fail(f"expected exactly one {path}, found {len(found)}")
    return found[0]


def lift_joints(root):
    """Replaces the armature node (an identity transform of type NODE) by its joint children."""
    scene = only(root, f"{q('library_visual_scenes')}/{q('visual_scene')}")
    armature = next(node for node in scene.findall(q("node")) if node.get("id") == "Armature")
    for transform in armature:
        if transform.tag == q("node"):
            continue
        values = [float(word) for word in transform.text.split()]
        identity = {"translate": [0, 0, 0], "scale": [1, 1, 1]}.get(transform.tag[len(NS) + 2 :])
        if (identity is not None and values != identity) or (transform.tag == q("rotate") and values[3] != 0):
            sample.fail("the armature node is no longer an identity transform")
    position = list(scene).index(armature)
    scene.remove(armature)
    for offset, joint in enumerate(armature.findall(q("node"))):
        scene.insert(position + offset, joint)


def triangulate(mesh):
    """The polylist holds triangles only: it becomes a triangles element without its vcount."""
    polylist = only(mesh, q("polylist"))
    vcount = only(polylist, q("vcount"))
    if set(vcount.text.split()) != {"3"}:
        sample.fail("the polylist holds polygons other than triangles")
    polylist.remove(vcount)
    polylist.tag = q("triangles")
    return polylist


def replicate(root, mesh, triangles, copies):
    """Places `copies` copies of the mesh side by side, each position weighted as its original."""
    positions = only(mesh, f"{q('source')}[@id='Cesium_Man-mesh-positions']")
    array = only(positions, q("float_array"))
    accessor = only(positions, f"{q('technique_common')}/{q('accessor')}")
    values = array.text.split()
    count = len(values) // 3
    words = []
    for copy in range(copies):
        for at in range(0, len(values), 3):
            x = repr(float(values[at]) + copy * COPY_SPACING) if copy else values[at]
            words += [x, values[at + 1], values[at + 2]]
    array.text = " ".join(words)
    array.set("count", str(len(words)))
    accessor.set("count", str(count * copies))

    stride = 1 + max(int(i.get("offset", "0")) for i in triangles.findall(q("input")))
    vertex_offset = next(int(i.get("offset", "0")) for i in triangles.findall(q("input")) if i.get("semantic") == "VERTEX")
    p = triangles.find(q("p")).text.split()
    out = []
    for copy in range(copies):
        for at, word in enumerate(p):
            out.append(str(int(word) + copy * count) if at % stride == vertex_offset else word)
    triangles.find(q("p")).text = " ".join(out)
    triangles.set("count", str(int(triangles.get("count")) * copies))

    weights = only(root, f"{q('library_controllers')}/{q('controller')}/{q('skin')}/{q('vertex_weights')}")
    for tag in ("vcount", "v"):
        element = only(weights, q(tag))
        element.text = " ".join([element.text.strip()] * copies)
    weights.set("count", str(int(weights.get("count")) * copies))


def make_document(source, copies):
    ET.register_namespace("", NS)
    root = ET.fromstring(source)
    root.remove(only(root, q("library_animations")))
    lift_joints(root)
    mesh = only(root, f"{q('library_geometries')}/{q('geometry')}/{q('mesh')}")
    triangles = triangulate(mesh)
    if copies > 1:
        replicate(root, mesh, triangles, copies)
    image = only(root, f"{q('library_images')}/{q('image')}")
    image.find(q("init_from")).text = TEXTURE_NAME
    for element in root.iter():
        for key, value in element.attrib.items():
            element.set(key, value.replace(OLD_IMAGE_ID, NEW_IMAGE_ID))
        if element.text and OLD_IMAGE_ID in element.text:
            element.text = element.text.replace(OLD_IMAGE_ID, NEW_IMAGE_ID)
    return ET.tostring(root, encoding="utf-8", xml_declaration=True) + b"\n"


def licence_text(original):
    header = f"""COLLADA character "CesiumMan" inside the converter's subset (examples/collada-walker)
=====================================================================================

Derived from the glTF sample model CesiumMan (its COLLADA source).
  Original: {SOURCE_ORIGIN}
  Copy used: {CORPUS_ORIGIN}
             (SHA-256 {SOURCE_DAE[1]})
{sample.ATTRIBUTION}
Changes made (by scripts/make-collada-character.py, which rebuilds every file of this folder):
  - CesiumMan.dae: the joint animations (library_animations) are removed.
  - CesiumMan.dae: the polylist, which holds only triangles, is written as a triangles element.
  - CesiumMan.dae: the joints move from below the "Armature" node (an identity transform) to the
    top of the visual scene.
  - CesiumMan.dae: the texture is the PNG below; its image id is renamed accordingly.
  - CesiumMan.png: the JPEG texture, re-encoded losslessly from its decoded pixels as a PNG.
These changes are licensed under the same terms as the original.

----------------------------------------------------------------------------------------------------

"""
    return header.encode("utf-8") + original


def build(corpus, copies):
    source = sample.read_pinned(corpus, SOURCE_DAE)
    width, height, pixels = sample.decode_jpeg(sample.read_pinned(corpus, SOURCE_JPEG))
    rows = [pixels[row * width * 3 : (row + 1) * width * 3] for row in range(height)]
    return {
        "CesiumMan.dae": make_document(source, copies),
        TEXTURE_NAME: sample.encode_png(width, height, rows),
        "LICENSE.txt": licence_text(sample.read_pinned(corpus, sample.SOURCE_LICENCE)),
    }


def main():
    parser = sample.derivation_arguments(__doc__, DEFAULT_OUTPUT)
    parser.add_argument("--copies", type=int, default=1)
    arguments = parser.parse_args()
    if arguments.copies < 1:
        sample.fail("--copies must be at least 1")
    sample.publish(build(arguments.corpus, arguments.copies), arguments.output, arguments.check, "make-collada-character")


if __name__ == "__main__":
    main()
