// The page: the files a person drops or picks, the tool and its options,
// the run through run() in the worker, and the results as pictures with
// their downloads, one by one or in one zip (fflate).
import {prepare, run} from './bmptools.js';

const $ = (id) => document.getElementById(id);
// The files given, name: File, in the order they came; a later file of the same name replaces the earlier.
const inputs = new Map();
// The last run's outputs, name: Uint8Array.
let outputs = new Map();
// The outputs' picture addresses.
const urls = [];

const kWeights = {1: [0, 1], 2: [1, 1], 3: [0, 2], 4: [1, 2], 5: [2, 2], 6: [4, 2]};

function showWeights() {
  const [centre, edge] = kWeights[$('korvane-mode').value];
  const rows = [[1, edge, 1], [edge, centre, edge], [1, edge, 1]];
  $('korvane-weights').innerHTML = rows
    .map((r, y) => `<tr>${r.map((w, x) => `<td${x === 1 && y === 1 ? ' class="centre"' : ''}>${w}</td>`).join('')}</tr>`)
    .join('');
}

function tool() {
  return document.querySelector('input[name="tool"]:checked').value;
}

function showOptions() {
  for (const name of ['korvane', 'talven', 'mirtok']) $(`${name}-options`).hidden = name !== tool();
  showCommand();
}

function layoutArgs() {
  return $('old-layout').checked ? [] : ['--layout=standard'];
}

// The runs the options ask for, each {tool, args, files: [names]}.
function plannedRuns() {
  const names = [...inputs.keys()];
  const layout = layoutArgs();
  switch (tool()) {
    case 'korvane':
      return names.map((n) => ({tool: 'korvane', args: [...layout, $('korvane-mode').value, n], files: [n]}));
    case 'talven': {
      const one = $('talven-one').value;
      const two = $('talven-two').value;
      if (!one || !two) return [];
      return [{tool: 'talven', args: [...layout, one, two, $('talven-target').value], files: [...new Set([one, two])]}];
    }
    default:
      if (names.length === 0) return [];
      return [{
        tool: 'mirtok',
        args: [...layout, $('mirtok-option').value, $('mirtok-mask').value, $('mirtok-ext').value],
        files: names,
      }];
  }
}

function quoted(word) {
  return /^[\w.,=*?+-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
}

function showCommand() {
  const runs = plannedRuns();
  $('command').textContent = runs.map((r) => [r.tool, ...r.args].map(quoted).join(' ')).join('; ');
  $('run').disabled = runs.length === 0;
}

function picture(list, name, blob, note, download) {
  const item = document.createElement('li');
  const img = document.createElement('img');
  const url = URL.createObjectURL(blob);
  if (download) urls.push(url); // an output's, given up at the next run
  img.src = url;
  img.alt = name;
  const caption = document.createElement('div');
  caption.textContent = `${name} (${blob.size.toLocaleString()} bytes)`;
  item.append(img, caption);
  img.onerror = () => {
    const n = document.createElement('div');
    n.className = 'note';
    n.textContent = 'The browser cannot show this file.';
    item.insertBefore(n, caption.nextSibling);
  };
  if (note) {
    const n = document.createElement('div');
    n.className = 'note';
    n.textContent = note;
    item.append(n);
  }
  if (download) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = 'Download';
    b.dataset.name = name;
    b.onclick = () => save(name, blob);
    item.append(b);
  }
  list.append(item);
}

function save(name, blob) {
  const a = document.createElement('a');
  const url = URL.createObjectURL(blob);
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function addFiles(files) {
  for (const f of files) inputs.set(f.name, f);
  $('inputs').replaceChildren();
  for (const [name, file] of inputs) picture($('inputs'), name, file, '', false);
  for (const id of ['talven-one', 'talven-two']) {
    const select = $(id);
    const was = select.value;
    select.replaceChildren(...[...inputs.keys()].map((n) => new Option(n, n)));
    if (inputs.has(was)) select.value = was;
  }
  if (inputs.size > 1 && $('talven-one').value === $('talven-two').value) $('talven-two').selectedIndex = 1;
  showCommand();
}

// Shows a stream's text as a terminal would: a carriage return or
// backspaces rewrite the line, so the progress stays one line.
function asOnTerminal(text) {
  const lines = [''];
  for (const c of text) {
    const last = lines.length - 1;
    if (c === '\n') lines.push('');
    else if (c === '\r') lines[last] = '';
    else if (c === '\b') lines[last] = lines[last].slice(0, -1);
    else lines[last] += c;
  }
  return lines.join('\n');
}

async function runAll() {
  const runs = plannedRuns();
  if (runs.length === 0) return;
  $('run').disabled = true;
  $('zip').disabled = true;
  for (const url of urls.splice(0)) URL.revokeObjectURL(url);
  $('outputs').replaceChildren();
  outputs = new Map();
  const progress = $('progress');
  const messages = $('messages');
  messages.textContent = '';
  let shown = '';
  const standard = !$('old-layout').checked;
  for (const [k, r] of runs.entries()) {
    progress.hidden = false;
    progress.value = 0;
    const head = `$ ${[r.tool, ...r.args].map(quoted).join(' ')}\n`;
    let text = '';
    const files = {};
    for (const name of r.files) files[name] = new Uint8Array(await inputs.get(name).arrayBuffer());
    const onOutput = (stream, chunk) => {
      text += chunk;
      const percents = text.match(/(\d+)%/g);
      if (percents) progress.value = parseInt(percents[percents.length - 1], 10);
      messages.textContent = shown + head + asOnTerminal(text);
    };
    let result;
    try {
      result = await run(r.tool, r.args, files, onOutput);
    } catch (e) {
      shown += `${head}(the run failed: ${e.message})\n`;
      messages.textContent = shown;
      continue;
    }
    text = result.stdout + result.stderr;
    shown += `${head}${asOnTerminal(text)}${text.endsWith('\n') || text === '' ? '' : '\n'}(status ${result.status})\n`;
    messages.textContent = shown;
    progress.value = 100;
    for (const [name, bytes] of Object.entries(result.files)) {
      outputs.set(name, bytes);
      const note = standard ? '' : 'The old layout: not a standard BMP file, so the preview may be wrong or missing.';
      picture($('outputs'), name, new Blob([bytes], {type: 'image/bmp'}), note, true);
    }
    if (k === runs.length - 1) progress.hidden = true;
  }
  $('zip').disabled = outputs.size === 0;
  $('run').disabled = false;
}

function zipAll() {
  const entries = {};
  for (const [name, bytes] of outputs) entries[name] = [bytes, {level: 6}];
  // fflate, inlined in the page ahead of this script.
  const zipped = window.fflate.zipSync(entries);
  save('bmptools-outputs.zip', new Blob([zipped], {type: 'application/zip'}));
}

function setUp() {
  const drop = $('drop');
  $('file-input').addEventListener('change', (e) => addFiles(e.target.files));
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    addFiles(e.dataTransfer.files);
  });
  for (const r of document.querySelectorAll('input[name="tool"]')) r.addEventListener('change', showOptions);
  $('korvane-mode').addEventListener('change', () => (showWeights(), showCommand()));
  for (const id of ['talven-one', 'talven-two', 'talven-target', 'mirtok-option', 'mirtok-mask', 'mirtok-ext', 'old-layout'])
    $(id).addEventListener('input', showCommand);
  $('run').addEventListener('click', runAll);
  $('zip').addEventListener('click', zipAll);
  showWeights();
  showOptions();
  prepare();
}

setUp();
