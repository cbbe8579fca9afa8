// Command line of the shipped glTF Validator build.
//
// The native launcher runs this script in node with an empty environment. It is compiled as the body of
// one function that receives node's `require`; the hash-checked validator bundle follows it in the same
// text, wrapped in `loadValidatorBundle` (see assemble_script.cmake). Nothing here is strict mode on
// purpose at the top level: the bundle was compiled for sloppy-mode CommonJS and inherits the mode.
//
// Accepted arguments (any order): --stdout, --validate-resources, --no-write-timestamp,
// --no-absolute-path, --no-messages, --config FILE, and one input path ending in ".glb" or ".gltf".
// The report goes to standard output; the exit status is 1 when the report counts errors, 0 otherwise,
// and 2 with one diagnostic line on standard error for anything unexpected.

function orvoValidatorMain() {
    'use strict';
    const fs = require('fs');
    const path = require('path');

    // Official default of the validator's command line when no configuration names a limit.
    const DEFAULT_MAX_ISSUES = 100;
    // A configuration file larger than this is not a hand-written issue limit.
    const MAX_CONFIG_BYTES = 65536;

    let finished = false;
    function fail(reason) {
        if (finished) return;
        finished = true;
        const text = String(reason && reason.message !== undefined ? reason.message : reason);
        process.stderr.write('gltf_validator: ' + text.replace(/\s+/g, ' ').trim() + '\n');
        process.exit(2);
    }
    process.on('uncaughtException', fail);
    process.on('unhandledRejection', fail);
    // A validation that never settles lets node run out of work and exit 0 without a report.
    process.on('exit', () => {
        if (finished) return;
        finished = true;
        process.stderr.write('gltf_validator: validation ended without a report\n');
        process.exitCode = 2;
    });

    function parseArguments(args) {
        const options = {
            stdout: false,
            writeTimestamp: true,
            absolutePath: true,
            messages: true,
            config: null,
            input: null,
        };
        for (let i = 0; i < args.length; ++i) {
            const arg = args[i];
            switch (arg) {
                case '--stdout': options.stdout = true; break;
                case '--validate-resources': break;  // on by default; every external resource is refused
                case '--no-write-timestamp': options.writeTimestamp = false; break;
                case '--no-absolute-path': options.absolutePath = false; break;
                case '--no-messages': options.messages = false; break;
                case '--config':
                    if (i + 1 >= args.length) throw new Error('--config needs a file name');
                    options.config = args[++i];
                    break;
                default:
                    if (arg.startsWith('-')) throw new Error('unsupported option ' + JSON.stringify(arg));
                    if (options.input !== null) throw new Error('exactly one input file is accepted');
                    options.input = arg;
            }
        }
        if (options.input === null) throw new Error('no input file given');
        if (!options.stdout) throw new Error('only --stdout output is supported');
        return options;
    }

    // The configuration is YAML; the only key this build understands is "max-issues".
    function readMaxIssues(configPath) {
        if (configPath === null) return DEFAULT_MAX_ISSUES;
        if (fs.statSync(configPath).size > MAX_CONFIG_BYTES) throw new Error('configuration file is too large');
        let maxIssues = DEFAULT_MAX_ISSUES;
        for (const rawLine of fs.readFileSync(configPath, 'utf8').split(/\r?\n/)) {
            const line = rawLine.replace(/#.*$/, '').trim();
            if (line === '') continue;
            const match = /^max-issues\s*:\s*([0-9]{1,9})$/.exec(line);
            if (match === null) throw new Error('unsupported configuration line ' + JSON.stringify(rawLine));
            maxIssues = Number(match[1]);
        }
        return maxIssues;
    }

    function formatOf(input) {
        const extension = path.extname(input).toLowerCase();
        if (extension === '.glb') return 'glb';
        if (extension === '.gltf') return 'gltf';
        throw new Error('input must end in .glb or .gltf');
    }

    const options = parseArguments(process.argv.slice(1));
    const maxIssues = readMaxIssues(options.config);
    const format = formatOf(options.input);
    const bytes = fs.readFileSync(options.input);
    // A plain Uint8Array (not a Buffer view of node's shared pool) for the validator's type checks.
    const data = new Uint8Array(bytes.length);
    data.set(bytes);

    const validator = {};
    loadValidatorBundle(validator, require, {exports: validator}, undefined, undefined);

    validator.validateBytes(data, {
        uri: options.absolutePath ? path.resolve(options.input) : options.input,
        format: format,
        maxIssues: maxIssues,
        writeTimestamp: options.writeTimestamp,
        // Models are self-contained: nothing outside the input is ever read.
        externalResourceFunction: (uri) => Promise.reject(new Error('external resource refused: ' + uri)),
    }).then((report) => {
        if (finished) return;
        finished = true;
        const issues = report.issues;
        process.stdout.write(JSON.stringify(report, null, 4) + '\n');
        if (options.messages) {
            process.stderr.write('Errors: ' + issues.numErrors + ', Warnings: ' + issues.numWarnings +
                                 ', Infos: ' + issues.numInfos + ', Hints: ' + issues.numHints + '\n');
        }
        process.exitCode = issues.numErrors > 0 ? 1 : 0;
    }, fail);
}

orvoValidatorMain();
