#!/usr/bin/env node
// Runs one tool of the WebAssembly build under node as a command would run:
//   node run-tool.js path/to/korvane.js ARGUMENT...
// The host's folders appear at their own paths (each top-level folder is
// mounted through NODEFS), the working folder is the process's own, the
// environment is the process's, standard output and error get the tool's
// bytes unchanged and in the order written, the old layout's pause waits
// for real, and the process ends with the tool's status. The end-to-end
// suite runs the wasm tools through this, in place of the native ones.
'use strict';
const fs = require('fs');
const path = require('path');

const [modulePath, ...args] = process.argv.slice(2);
if (!modulePath) {
  process.stderr.write('usage: run-tool.js TOOL.js ARGUMENT...\n');
  process.exit(2);
}
const create = require(path.resolve(modulePath));

// One buffer per stream, written out whole when the other stream takes a
// byte, at each line's end, and at exit: the same bytes, in the same order.
const streams = {1: [], 2: []};
function flush(fd) {
  const bytes = streams[fd];
  if (bytes.length === 0) return;
  const data = Buffer.from(bytes);
  bytes.length = 0;
  for (let at = 0; at < data.length;) {
    try {
      at += fs.writeSync(fd, data, at);
    } catch (e) {
      if (e.code === 'EAGAIN') continue;
      return; // a reader that went away costs the text, as natively
    }
  }
}
function put(fd, other) {
  return (byte) => {
    if (streams[other].length) flush(other);
    const b = byte & 0xff;
    streams[fd].push(b);
    if (b === 10 || b === 13) flush(fd);
  };
}

// Emscripten's own start-up environment, which the process's replaces.
const defaults = ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_'];
// Folders the module keeps as its own.
const own = new Set(['dev', 'proc']);

create({
  // Given here: node's fetch takes no file paths, where the module would fetch it.
  wasmBinary: fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')),
  thisProgram: modulePath.replace(/\.js$/, ''),
  stdin: () => null,
  stdout: put(1, 2),
  stderr: put(2, 1),
  sleep: (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms),
  preRun: [
    (module) => {
      const {FS, NODEFS, ENV} = module;
      for (const name of fs.readdirSync('/')) {
        if (own.has(name)) continue;
        let st;
        try {
          st = fs.statSync('/' + name);
        } catch {
          continue;
        }
        if (!st.isDirectory()) continue;
        try {
          FS.mkdir('/' + name);
        } catch {} // there already (/tmp, /home)
        FS.mount(NODEFS, {root: '/' + name}, '/' + name);
      }
      FS.chdir(process.cwd());
      for (const name of defaults) ENV[name] = undefined;
      Object.assign(ENV, process.env);
    },
  ],
  onExit: () => {
    flush(1);
    flush(2);
  },
  onAbort: () => {
    flush(1);
    flush(2);
  },
}).then((module) => {
  module.callMain(args);
});
