// The tools' program interface in the page: run(tool, args, files) runs one
// tool in the Web Worker, exactly as its command line would run, and gives
// a promise of {status, stdout, stderr, files}. The page's own buttons use
// it, and it is window.bmptools.run for scripts and tests (docs/web.md).
//
// The worker's script and the tools' WebAssembly come inlined in the page
// (base64, in the <script> elements named below), so that the page needs no
// other file and opens from disk: the worker starts from a Blob URL.

const kTools = ['korvane', 'talven', 'mirtok'];

let worker = null;
let nextId = 1;
const pending = new Map();

function inlined(id) {
  const element = document.getElementById(id);
  if (!element) throw new Error(`the page lacks its part ${id}`);
  const text = atob(element.textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function start() {
  if (worker) return worker;
  const source = new Blob([inlined('bmptools-worker')], {type: 'text/javascript'});
  const url = URL.createObjectURL(source);
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  for (const tool of kTools) {
    const bytes = inlined(`bmptools-wasm-${tool}`);
    worker.postMessage({type: 'wasm', tool, bytes}, [bytes.buffer]);
  }
  worker.onmessage = (event) => {
    const message = event.data;
    const job = pending.get(message.id);
    if (!job) return;
    if (message.type === 'output') {
      if (job.onOutput) job.onOutput(message.stream, message.text);
      return;
    }
    pending.delete(message.id);
    if (message.type === 'done') {
      const {status, stdout, stderr, files} = message;
      job.resolve({status, stdout, stderr, files});
    } else {
      job.reject(new Error(message.message));
    }
  };
  worker.onerror = (event) => {
    for (const job of pending.values()) job.reject(new Error(event.message || 'the worker failed'));
    pending.clear();
  };
  return worker;
}

// Runs tool ('korvane', 'talven' or 'mirtok') with args, the command line
// after the tool's name as a list of strings, in a folder that holds the
// files given (name: Uint8Array) and nothing else. The bytes are handed to
// the worker by transfer, not copied: the arrays given are empty afterwards.
// onOutput(stream, text), if given, sees the tool's output as it comes.
// Resolves to {status, stdout, stderr, files}: the exit status, the text of
// standard output and error, and each file the run wrote, name: Uint8Array.
export function run(tool, args, files = {}, onOutput = null) {
  if (!kTools.includes(tool)) return Promise.reject(new Error(`no tool named ${tool}`));
  const w = start();
  const id = nextId++;
  const transfer = [];
  const copies = {};
  for (const [name, bytes] of Object.entries(files)) {
    const array = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    copies[name] = array;
    if (!transfer.includes(array.buffer)) transfer.push(array.buffer);
  }
  return new Promise((resolve, reject) => {
    pending.set(id, {resolve, reject, onOutput});
    w.postMessage({type: 'run', id, tool, args: args.map(String), files: copies}, transfer);
  });
}

// Starts the worker, which compiles the tools, ahead of the first run.
export function prepare() {
  start();
}

window.bmptools = {run};
