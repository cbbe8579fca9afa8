// Command line of the shipped LOD helper, "orvo-character-lod".
//
// The native launcher runs this script in node with an empty environment. It is compiled as the body of
// one function that receives node's `require`; the hash-checked simplifier of the meshoptimizer npm
// package follows it in the same text, wrapped in `loadMeshoptSimplifier` (see assemble_script.cmake).
//
// The helper takes no argument and no file: one request on standard input, one result on standard
// output, both little-endian and unpadded.
//
// Request: "ORVOLOD1", u32 version 1, u32 vertex count V, u32 index count I, u32 attribute count A (1 to
// 32), u32 target index count, u32 option word, f32 target error, then V x 3 f32 positions, V x A f32
// attributes (row after row), A f32 attribute weights and I u32 indices.
// Result: "ORVOLOD1", u32 version 1, u32 index count R, f32 result error, then R u32 indices.
//
// Exit status 0 with a result; 1 with one diagnostic line on standard error and nothing on standard
// output for anything else.

function orvoLodMain() {
    'use strict';
    const fs = require('fs');
    const os = require('os');

    const MAGIC = 'ORVOLOD1';
    const VERSION = 1;
    const HEADER_BYTES = 36;
    const RESULT_HEADER_BYTES = 20;
    const MAX_ATTRIBUTES = 32;
    // Largest request read: the most the tool can send for a model within its own bounds, with room.
    const MAX_REQUEST_BYTES = 2147483648;
    const READ_CHUNK_BYTES = 1048576;
    // The option bits the tool may request, by the simplifier's names for them.
    const OPTION_FLAGS = [
        [1, 'LockBorder'],
        [64, 'RegularizeLight'],
    ];

    let finished = false;
    function fail(reason) {
        if (finished) return;
        finished = true;
        const text = String(reason && reason.message !== undefined ? reason.message : reason);
        fs.writeSync(2, 'orvo-character-lod: ' + text.replace(/\s+/g, ' ').trim() + '\n');
        process.exit(1);
    }
    process.on('uncaughtException', fail);
    process.on('unhandledRejection', fail);
    process.on('exit', () => {
        if (finished) return;
        finished = true;
        fs.writeSync(2, 'orvo-character-lod: simplification ended without a result\n');
        process.exitCode = 1;
    });

    function readRequest() {
        const chunks = [];
        let total = 0;
        const chunk = Buffer.allocUnsafe(READ_CHUNK_BYTES);
        for (;;) {
            let got;
            try {
                got = fs.readSync(0, chunk, 0, chunk.length, null);
            } catch (error) {
                if (error.code === 'EAGAIN' || error.code === 'EINTR') continue;
                if (error.code === 'EOF') break;
                throw error;
            }
            if (got === 0) break;
            total += got;
            if (total > MAX_REQUEST_BYTES) throw new Error('request exceeds ' + MAX_REQUEST_BYTES + ' bytes');
            chunks.push(Buffer.from(chunk.subarray(0, got)));
        }
        return Buffer.concat(chunks, total);
    }

    // A copy of `count` little-endian values of `Type` at `offset`, in a buffer of their own (aligned).
    function typedCopy(Type, bytes, offset, count) {
        const copy = new Uint8Array(count * Type.BYTES_PER_ELEMENT);
        copy.set(bytes.subarray(offset, offset + copy.length));
        return new Type(copy.buffer);
    }

    function parseRequest(bytes) {
        if (bytes.length < HEADER_BYTES) throw new Error('request is shorter than its header');
        if (bytes.toString('latin1', 0, 8) !== MAGIC) throw new Error('request magic is not ' + MAGIC);
        const version = bytes.readUInt32LE(8);
        if (version !== VERSION) throw new Error('request version ' + version + ' is not ' + VERSION);
        const vertices = bytes.readUInt32LE(12);
        const indexCount = bytes.readUInt32LE(16);
        const attributes = bytes.readUInt32LE(20);
        const target = bytes.readUInt32LE(24);
        const options = bytes.readUInt32LE(28);
        const targetError = bytes.readFloatLE(32);
        if (attributes < 1 || attributes > MAX_ATTRIBUTES) throw new Error('attribute count ' + attributes + ' is not 1 to 32');
        if (indexCount % 3 !== 0) throw new Error('index count ' + indexCount + ' is not a triangle list');
        if (target % 3 !== 0 || target > indexCount) throw new Error('target index count ' + target + ' is invalid');
        if (!Number.isFinite(targetError) || targetError < 0) throw new Error('target error is invalid');
        const flags = [];
        let known = 0;
        for (const [bit, name] of OPTION_FLAGS) {
            known |= bit;
            if ((options & bit) !== 0) flags.push(name);
        }
        if ((options & ~known) !== 0) throw new Error('option word ' + options + ' has unknown bits');
        const positionsAt = HEADER_BYTES;
        const attributesAt = positionsAt + 12 * vertices;
        const weightsAt = attributesAt + 4 * vertices * attributes;
        const indicesAt = weightsAt + 4 * attributes;
        const expected = indicesAt + 4 * indexCount;
        if (bytes.length !== expected) throw new Error('request has ' + bytes.length + ' bytes, expected ' + expected);
        const indices = typedCopy(Uint32Array, bytes, indicesAt, indexCount);
        for (let i = 0; i < indices.length; ++i) {
            if (indices[i] >= vertices) throw new Error('index ' + indices[i] + ' is not below the vertex count ' + vertices);
        }
        return {
            positions: typedCopy(Float32Array, bytes, positionsAt, 3 * vertices),
            attributes: typedCopy(Float32Array, bytes, attributesAt, vertices * attributes),
            attributeCount: attributes,
            weights: Array.from(typedCopy(Float32Array, bytes, weightsAt, attributes)),
            indices,
            target,
            targetError,
            flags,
        };
    }

    function writeAll(bytes) {
        let offset = 0;
        while (offset < bytes.length) {
            try {
                offset += fs.writeSync(1, bytes, offset, bytes.length - offset);
            } catch (error) {
                if (error.code === 'EAGAIN' || error.code === 'EINTR') continue;
                throw error;
            }
        }
    }

    function run(simplifier, request) {
        const [indices, error] = simplifier.simplifyWithAttributes(
            request.indices,
            request.positions,
            3,
            request.attributes,
            request.attributeCount,
            request.weights,
            null,
            request.target,
            request.targetError,
            request.flags
        );
        const result = Buffer.alloc(RESULT_HEADER_BYTES + 4 * indices.length);
        result.write(MAGIC, 0, 'latin1');
        result.writeUInt32LE(VERSION, 8);
        result.writeUInt32LE(indices.length, 12);
        result.writeFloatLE(error, 16);
        for (let i = 0; i < indices.length; ++i) result.writeUInt32LE(indices[i], RESULT_HEADER_BYTES + 4 * i);
        writeAll(result);
        finished = true;
        process.exit(0);
    }

    // The typed arrays of the request are read in the host's order; the format is little-endian.
    if (os.endianness() !== 'LE') throw new Error('this helper runs only on little-endian hosts');
    const request = parseRequest(readRequest());
    const simplifier = loadMeshoptSimplifier();
    if (!simplifier.supported) throw new Error('the simplifier needs WebAssembly');
    simplifier.ready.then(() => run(simplifier, request), fail);
}

orvoLodMain();
