// The Web Worker that runs the tools, away from the page, which never waits
// for a run. It is started with the three tools' modules ahead of it (their
// functions bmptools_korvane, bmptools_talven and bmptools_mirtok), and is
// handed their WebAssembly once, compiled once here; each run then gets a
// fresh instance, with a folder that holds its inputs and nothing else.
//
// Messages in:  {type: 'wasm', tool, bytes}
//               {type: 'run', id, tool, args, files: {name: Uint8Array}}
// Messages out: {type: 'output', id, stream: 'stdout' | 'stderr', text}
//               {type: 'done', id, status, stdout, stderr, files: {name: Uint8Array}}
//               {type: 'failed', id, message}
'use strict';

const compiled = {};
const makers = {
  korvane: self.bmptools_korvane,
  talven: self.bmptools_talven,
  mirtok: self.bmptools_mirtok,
};

// Collects a stream's bytes, as the tool wrote them, and hands on what came
// so far at most every tenth of a second, for the progress bar.
class Stream {
  constructor(id, name) {
    this.id = id;
    this.name = name;
    this.chunks = [];
    this.pending = [];
    this.last = 0;
  }
  put(byte) {
    this.pending.push(byte & 0xff);
    const now = Date.now();
    if (now - this.last >= 100) this.hand_on(now);
  }
  hand_on(now) {
    if (this.pending.length === 0) return;
    const bytes = Uint8Array.from(this.pending);
    this.pending = [];
    this.chunks.push(bytes);
    this.last = now;
    self.postMessage({type: 'output', id: this.id, stream: this.name, text: decode(bytes)});
  }
  text() {
    this.hand_on(Date.now());
    return this.chunks.map(decode).join('');
  }
}

function decode(bytes) {
  return new TextDecoder('utf-8').decode(bytes);
}

const kFolder = '/run';

async function run(message) {
  const {id, tool, args, files} = message;
  const maker = makers[tool];
  if (!maker || !compiled[tool]) throw new Error(`no tool named ${tool}`);
  const wasm = await compiled[tool];
  const stdout = new Stream(id, 'stdout');
  const stderr = new Stream(id, 'stderr');
  let status = null;
  const inputs = new Map();
  const module = await maker({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance));
      return {};
    },
    thisProgram: tool,
    stdin: () => null,
    stdout: (b) => stdout.put(b),
    stderr: (b) => stderr.put(b),
    print: () => {},
    printErr: () => {},
    onExit: (code) => {
      status = code;
    },
    preRun: [
      (m) => {
        m.FS.mkdir(kFolder);
        m.FS.chdir(kFolder);
        for (const [name, bytes] of Object.entries(files)) {
          // The bytes become the file's own: transferred here, not copied again.
          m.FS.writeFile(name, bytes, {canOwn: true});
          inputs.set(name, m.FS.lookupPath(`${kFolder}/${name}`).node);
        }
      },
    ],
  });
  // The names of the inputs' nodes as they came, and their stamps: a file
  // the run wrote is a new node, or one whose stamp moved.
  const stamps = new Map([...inputs].map(([name, node]) => [name, node.timestamp]));
  try {
    const returned = module.callMain(args);
    if (status === null) status = returned;
  } catch (e) {
    // A trap: the run stopped where no status could be given.
    status = 134;
    stderr.hand_on(Date.now());
    stderr.chunks.push(new TextEncoder().encode(`\n(the run stopped: ${e && e.message ? e.message : e})\n`));
  }
  const written = {};
  const transfer = [];
  for (const name of module.FS.readdir(kFolder)) {
    if (name === '.' || name === '..') continue;
    const node = module.FS.lookupPath(`${kFolder}/${name}`).node;
    if (module.FS.isDir(node.mode)) continue;
    if (inputs.get(name) === node && stamps.get(name) === node.timestamp) continue;
    // The file system keeps a file's bytes in an array of some capacity, of
    // signed bytes where they came from the module's memory: the caller
    // gets them as they are, unsigned.
    const contents = node.contents || new Uint8Array(0);
    const bytes = new Uint8Array(contents.buffer, contents.byteOffset, node.usedBytes);
    written[name] = bytes;
    if (bytes.buffer.byteLength > 0 && !transfer.includes(bytes.buffer)) transfer.push(bytes.buffer);
  }
  self.postMessage(
    {type: 'done', id, status, stdout: stdout.text(), stderr: stderr.text(), files: written},
    transfer,
  );
}

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'wasm') {
    compiled[message.tool] = WebAssembly.compile(message.bytes);
    return;
  }
  if (message.type === 'run') {
    try {
      await run(message);
    } catch (e) {
      self.postMessage({type: 'failed', id: message.id, message: String(e && e.message ? e.message : e)});
    }
  }
};
