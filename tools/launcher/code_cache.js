// Build-time maker of a launcher's V8 code cache (see code_cache.cmake). Run by the node the launcher
// will exec, never at run time.
//
//   node --hash-seed=1 --predictable --no-opt --no-flush-bytecode code_cache.js record BODY SCRIPT CACHE -- ARGS...
//       Writes SCRIPT, the command-line script BODY as one function expression of `require` (the text
//       the launcher embeds and compiles), then runs it once on ARGS and, when it has finished, writes
//       CACHE: the code of every function that run compiled. The program's standard output passes
//       through. A fixed hash seed, one thread, no optimising compiler and no bytecode flushing make CACHE
//       the same bytes on every run: the functions it holds are exactly those the run called.
//   node code_cache.js adopt SCRIPT CACHE_IN CACHE_OUT -- ARGS...
//       Stamps CACHE_IN with the flag hash of a node started without options (the way the launcher
//       starts it), proves that this node accepts it for SCRIPT, writes CACHE_OUT and runs the program
//       once on ARGS from that cache, so that the build can compare its output with the recorded run.
//
// The record run's options only change how the cache was made, not what it holds (bytecode, which does
// not depend on them): V8 recomputes the hash of every string it reads from a code cache. The flag hash
// is the one header word that names them.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

// Header of a V8 code cache: magic number, version hash, source hash, flag hash, payload length,
// checksum, 32 bits each.
const FLAG_HASH_OFFSET = 12;
const FLAG_HASH_END = 16;

function fail(message) {
    process.stderr.write('code_cache: ' + message + '\n');
    process.exit(2);
}

// Runs the compiled program as the launcher does, with ARGS as its command line.
function runProgram(script, programArguments) {
    process.argv.splice(1, process.argv.length - 1, ...programArguments);
    script.runInThisContext()(require);
}

function record([bodyPath, scriptPath, cachePath]) {
    const source = '(function (require) {\n' + fs.readFileSync(bodyPath, 'utf8') + '\n})\n';
    fs.writeFileSync(scriptPath, source);
    const script = new vm.Script(source, {filename: path.basename(scriptPath)});
    process.on('exit', () => {
        if (process.exitCode !== undefined && process.exitCode !== 0 && process.exitCode !== 1) return;
        fs.writeFileSync(cachePath, script.createCachedData());
    });
    return script;
}

function adopt([scriptPath, cacheInPath, cacheOutPath]) {
    const source = fs.readFileSync(scriptPath, 'utf8');
    const cache = fs.readFileSync(cacheInPath);
    const probe = new vm.Script('0').createCachedData();
    if (cache.length < FLAG_HASH_END || !probe.subarray(0, 4).equals(cache.subarray(0, 4))) {
        fail('the recorded cache is not a code cache of this node');
    }
    probe.copy(cache, FLAG_HASH_OFFSET, FLAG_HASH_OFFSET, FLAG_HASH_END);
    const script = new vm.Script(source, {filename: path.basename(scriptPath), cachedData: cache});
    if (script.cachedDataRejected) fail('node rejects the code cache made for it');
    fs.writeFileSync(cacheOutPath, cache);
    return script;
}

const [mode, ...rest] = process.argv.slice(2);
const separator = rest.indexOf('--');
if (separator !== 3) fail('usage: code_cache.js record|adopt FILE FILE FILE -- ARGS...');
const files = rest.slice(0, separator);
const programArguments = rest.slice(separator + 1);
if (mode === 'record') runProgram(record(files), programArguments);
else if (mode === 'adopt') runProgram(adopt(files), programArguments);
else fail('unknown mode ' + JSON.stringify(mode));
