// The editor page: wires the model, the map, the sequence view and the API
// together. Everything that can be computed without the page lives in the
// other modules; this one holds the page state and the event handlers.

import { api as serviceApi, ApiError } from './api.js';
import { findBindingSites, findFeatures, findOrfs, findPrimerSites, findSites } from './analysis.js';
import { drawMap, escapeXml, linearX } from './draw.js';
import { FormatError, parseSequenceText, toFasta, toGenbank } from './formats.js';
import { positionAtPoint } from './geometry.js';
import {
  addFeature, deleteBases, fromDocument, History, insertBases, makePlasmid, removeFeature,
  replaceBases, rotate, toDocument, updateFeature,
} from './model.js';
import { renderSequence, ROW_LENGTH, searchMap } from './seqview.js';
import { cleanSequence, reverseComplement, stretch } from './sequence.js';

const $ = (selector) => document.querySelector(selector);
const api = serviceApi;

const state = {
  history: new History(makePlasmid()),
  selection: null,
  shape: 'auto',
  tracks: { features: true, sites: true, orfs: true, primers: true, tfbs: true },
  enzymeFilter: [],
  sites: [],
  orfs: [],
  primerSites: [],
  tfbs: [],
  tfbsSort: { key: 'start', ascending: true },
  frame: null,
  translation: null,
  search: { query: '', hits: [], index: -1 },
  editingFeature: null,
  primers: [],
  alignments: [],
  lastDrawMs: 0,
  // The map as last opened or saved: leaving the page with other changes asks first.
  savedPlasmid: null,
};

const plasmid = () => state.history.current;
state.savedPlasmid = plasmid();

// ---- status next to each action -------------------------------------------

const statusRuns = new WeakMap();

// Shows progress, then the outcome, next to an action. When two runs share a
// status (an automatic run and a click), only the latest one writes to it.
async function withStatus(statusId, label, task, button) {
  const status = $(statusId);
  const run = {};
  statusRuns.set(status, run);
  const show = (className, text) => {
    if (statusRuns.get(status) !== run) return;
    status.className = className;
    status.textContent = text;
  };
  show('status busy', `${label}…`);
  const started = performance.now();
  const timer = setInterval(() => {
    show('status busy', `${label}… ${Math.round((performance.now() - started) / 1000)} s`);
  }, 1000);
  if (button) button.disabled = true;
  try {
    const message = await task();
    show('status ok', message ?? '');
    return true;
  } catch (error) {
    show('status error', error instanceof Error ? error.message : String(error));
    if (!(error instanceof FormatError) && !(error instanceof ApiError)) console.error(error);
    return false;
  } finally {
    clearInterval(timer);
    if (button) button.disabled = false;
  }
}

function bind(selector, statusId, label, task) {
  const button = $(selector);
  button.addEventListener('click', (event) => {
    event.preventDefault();
    withStatus(statusId, label, task, button);
  });
}

// ---- rendering -------------------------------------------------------------

function mapShape() {
  if (state.shape !== 'auto') return state.shape;
  return plasmid().topology === 'linear' ? 'linear' : 'circular';
}

function selectionRange() {
  const s = state.selection;
  return s && s.cursor === undefined ? s : null;
}

function renderMap() {
  const started = performance.now();
  $('#map').innerHTML = drawMap({
    plasmid: plasmid(),
    shape: mapShape(),
    tracks: state.tracks,
    sites: state.sites,
    orfs: state.orfs,
    primers: state.primerSites,
    tfbs: state.tfbs,
    enzymeFilter: state.enzymeFilter,
    selection: selectionRange() ?? currentSearchHit(),
  });
  state.lastDrawMs = performance.now() - started;
  $('#map').dataset.drawMs = state.lastDrawMs.toFixed(1);
}

function currentSearchHit() {
  return state.search.index >= 0 ? state.search.hits[state.search.index] : null;
}

// The sequence view shows a long sequence in parts, so that a re-render on
// every selection change stays quick.
const ROWS_PER_PART = 1000;

function sequenceParts() {
  return Math.max(1, Math.ceil(plasmid().sequence.length / (ROW_LENGTH * ROWS_PER_PART)));
}

function renderSequenceView() {
  const parts = sequenceParts();
  state.sequencePart = Math.min(state.sequencePart ?? 0, parts - 1);
  const rows = renderSequence(plasmid(), {
    selection: state.selection,
    translation: state.translation,
    frame: state.frame,
    highlight: currentSearchHit(),
    firstRow: state.sequencePart * ROWS_PER_PART,
    rowCount: ROWS_PER_PART,
  });
  let pager = '';
  if (parts > 1) {
    const first = state.sequencePart * ROWS_PER_PART * ROW_LENGTH + 1;
    const last = Math.min(plasmid().sequence.length, first - 1 + ROWS_PER_PART * ROW_LENGTH);
    pager = `<div class="pager">bases ${first}..${last} of ${plasmid().sequence.length}`
      + ` <button type="button" data-part="-1"${state.sequencePart === 0 ? ' disabled' : ''}>previous part</button>`
      + ` <button type="button" data-part="1"${state.sequencePart === parts - 1 ? ' disabled' : ''}>next part</button></div>`;
  }
  $('#sequence').innerHTML = pager + rows;
}

function renderSelectionInfo() {
  const range = selectionRange();
  const info = $('#selection-info');
  const length = plasmid().sequence.length;
  if (range) {
    const size = range.start <= range.end ? range.end - range.start + 1 : length - range.start + 1 + range.end;
    info.textContent = `selected ${range.start}..${range.end} (${size} bp)`;
  } else if (state.selection) {
    info.textContent = `cursor after ${state.selection.cursor}`;
  } else {
    info.textContent = length ? `${length} bp` : '';
  }
}

function cell(content) {
  const td = document.createElement('td');
  if (content instanceof Node) td.append(content); else td.textContent = String(content ?? '');
  return td;
}

function button(text, handler, title = '') {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  if (title) b.title = title;
  b.addEventListener('click', (event) => { event.stopPropagation(); handler(); });
  return b;
}

function swatch(color) {
  const span = document.createElement('span');
  span.className = 'swatch';
  span.style.background = color;
  return span;
}

function selectable(row, start, end) {
  row.addEventListener('click', () => select({ start, end }, { scroll: true }));
  row.classList.add('clickable');
}

function renderFeatureTable() {
  const rows = plasmid().features.map((feature, index) => {
    const row = document.createElement('tr');
    row.dataset.index = index;
    row.append(cell(swatch(feature.color)), cell(feature.name), cell(feature.start), cell(feature.end),
      cell(feature.strand),
      cell(Object.assign(document.createElement('span'), { className: 'row-actions' })));
    row.lastChild.firstChild.append(
      button('Edit', () => editFeature(index)),
      button('Delete', () => applyEdit((p) => removeFeature(p, index))),
    );
    selectable(row, feature.start, feature.end);
    return row;
  });
  $('#feature-table tbody').replaceChildren(...rows);
}

function renderSiteTable() {
  const counts = new Map();
  for (const site of state.sites) counts.set(site.name, (counts.get(site.name) ?? 0) + 1);
  const rows = state.sites.map((site) => {
    const row = document.createElement('tr');
    row.append(cell(site.name), cell(site.cutPos), cell(`${site.start}..${site.end}`), cell(counts.get(site.name)));
    selectable(row, site.start, site.end);
    return row;
  });
  $('#site-table tbody').replaceChildren(...rows);
}

function renderOrfTable() {
  const rows = state.orfs.map((orf) => {
    const row = document.createElement('tr');
    row.append(cell(orf.start), cell(orf.end), cell(orf.strand), cell(orf.frame), cell(orf.length),
      cell(button('As feature', () => applyEdit((p) => addFeature(p, {
        name: `ORF ${orf.start}-${orf.end}`, start: orf.start, end: orf.end, strand: orf.strand, type: 'CDS',
      })), 'Add this ORF to the map as a CDS feature')));
    row.title = orf.translation;
    selectable(row, orf.start, orf.end);
    return row;
  });
  $('#orf-table tbody').replaceChildren(...rows);
}

function renderPrimerTable() {
  const rows = state.primers.map((primer) => {
    const row = document.createElement('tr');
    row.append(cell(primer.name), cell(primer.sequence), cell(primer.description),
      cell(button('Delete', () => withStatus('#primers-status', 'Deleting primer', async () => {
        await api.deletePrimer(primer.id);
        await refreshPrimers();
        return `Deleted ${primer.name}`;
      }))));
    row.querySelector('td:nth-child(2)').className = 'mono';
    return row;
  });
  $('#primer-table tbody').replaceChildren(...rows);
}

function renderTfbsTable() {
  const { key, ascending } = state.tfbsSort;
  const sorted = state.tfbs.map((hit, index) => ({ hit, index })).sort((a, b) => {
    const x = a.hit[key];
    const y = b.hit[key];
    const order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
    return ascending ? order : -order;
  });
  const rows = sorted.map(({ hit }) => {
    const row = document.createElement('tr');
    const fixed = (value) => (typeof value === 'number' ? value.toPrecision(3) : '');
    row.append(cell(hit.motif_name || hit.motif_id), cell(hit.start), cell(hit.end), cell(hit.strand),
      cell(hit.relative_score), cell(fixed(hit.p_value)), cell(fixed(hit.q_value)), cell(hit.match));
    row.lastChild.className = 'mono';
    selectable(row, hit.start, hit.end);
    return row;
  });
  $('#tfbs-table tbody').replaceChildren(...rows);
  for (const th of document.querySelectorAll('#tfbs-table th')) {
    th.dataset.order = th.dataset.sort === key ? (ascending ? 'ascending' : 'descending') : '';
  }
}

function render() {
  const p = plasmid();
  $('#plasmid-name').value = p.name;
  $('#topology').value = p.topology;
  $('#undo').disabled = !state.history.canUndo;
  $('#redo').disabled = !state.history.canRedo;
  renderMap();
  renderSequenceView();
  renderSelectionInfo();
  renderFeatureTable();
  renderSiteTable();
  renderOrfTable();
  renderTfbsTable();
}

// ---- selection -------------------------------------------------------------

function select(selection, { scroll = false } = {}) {
  state.selection = selection;
  renderMap();
  renderSequenceView();
  renderSelectionInfo();
  if (scroll && selection) scrollSequenceTo(selection.start ?? selection.cursor ?? 1);
}

function scrollSequenceTo(position) {
  const rowIndex = Math.floor(Math.max(0, position - 1) / ROW_LENGTH);
  const part = Math.floor(rowIndex / ROWS_PER_PART);
  if (part !== state.sequencePart) {
    state.sequencePart = part;
    renderSequenceView();
  }
  const row = $('#sequence').querySelector(`.seq-row[data-start="${rowIndex * ROW_LENGTH + 1}"]`);
  if (row) row.scrollIntoView({ block: 'nearest' });
}

function selectedText() {
  const range = selectionRange();
  return range ? stretch(plasmid().sequence, range.start, range.end) : '';
}

// ---- edits -----------------------------------------------------------------

let siteTimer = 0;

// Every analysis result describes the sequence it was run on: after an edit
// they are dropped, and the restriction sites are asked for afresh.
function analysesStale() {
  // Results shown for the old sequence are cleared with their messages.
  for (const id of ['#sites-status', '#orfs-status', '#tfbs-status']) $(id).textContent = '';
  state.sites = [];
  state.orfs = [];
  state.primerSites = [];
  state.tfbs = [];
  state.translation = null;
  state.search = { query: '', hits: [], index: -1 };
  clearTimeout(siteTimer);
  siteTimer = setTimeout(() => { autoSites(); refreshTranslation(); }, 300);
}

function applyEdit(change, { keepAnalyses = false } = {}) {
  try {
    const before = plasmid();
    const after = change(before);
    if (after === before) return false;
    state.history.apply(after);
    if (!keepAnalyses && after.sequence !== before.sequence) analysesStale();
    render();
    $('#sequence-status').textContent = '';
    return true;
  } catch (error) {
    $('#sequence-status').className = 'status error';
    $('#sequence-status').textContent = error.message;
    return false;
  }
}

function undoRedo(direction) {
  const before = plasmid();
  const after = direction < 0 ? state.history.undo() : state.history.redo();
  if (after.sequence !== before.sequence || after.topology !== before.topology) analysesStale();
  const length = after.sequence.length;
  if (state.selection && ((state.selection.end ?? state.selection.cursor) > length)) state.selection = null;
  render();
}

function loadPlasmid(next, notes = []) {
  state.sequencePart = 0;
  state.history = new History(next);
  state.savedPlasmid = next;
  state.selection = null;
  analysesStale();
  state.frame = null;
  $('#frame').value = '';
  render();
  return [`Opened ${next.name} (${next.sequence.length} bp, ${next.features.length} features)`, ...notes].join(' ');
}

function insertAtCursor(bases) {
  const text = cleanSequence(bases);
  if (!text) throw new FormatError('Type the bases to insert (IUPAC letters)');
  const range = selectionRange();
  if (range && range.start > range.end) {
    throw new FormatError('A selection across the origin cannot be replaced: move the origin first (Set origin)');
  }
  if (range && range.start <= range.end) {
    if (!applyEdit((p) => replaceBases(p, range.start, range.end, text))) return;
    state.selection = { cursor: range.start - 1 + text.length };
  } else {
    const gap = state.selection?.cursor ?? plasmid().sequence.length;
    if (!applyEdit((p) => insertBases(p, gap, text))) return;
    state.selection = { cursor: gap + text.length };
  }
  render();
}

// Bases typed one after another at the cursor make one undo step.
let typing = null;
function typeBase(base) {
  const continuing = typing && typing.after === plasmid() && state.selection?.cursor === typing.cursor;
  if (!continuing || selectionRange()) {
    insertAtCursor(base);
  } else {
    const gap = state.selection.cursor;
    state.history.amend(insertBases(plasmid(), gap, base));
    analysesStale();
    state.selection = { cursor: gap + 1 };
    render();
  }
  typing = { after: plasmid(), cursor: state.selection.cursor };
}

function deleteSelection(direction = 0) {
  const range = selectionRange();
  const length = plasmid().sequence.length;
  if (range) {
    // A selection across the origin is removed as its two pieces, tail first,
    // so that the head's positions are still right.
    const done = range.start <= range.end
      ? applyEdit((p) => deleteBases(p, range.start, range.end))
      : applyEdit((p) => deleteBases(deleteBases(p, range.start, length), 1, range.end));
    if (!done) return;
    state.selection = { cursor: range.start <= range.end ? range.start - 1 : 0 };
  } else if (state.selection) {
    const gap = state.selection.cursor;
    const at = direction < 0 ? gap : gap + 1;
    if (at < 1 || at > length || !applyEdit((p) => deleteBases(p, at, at))) return;
    state.selection = { cursor: at - 1 };
  } else {
    throw new FormatError('Select the bases to delete first');
  }
  render();
}

function editFeature(index) {
  const form = $('#feature-form');
  const feature = index === null ? null : plasmid().features[index];
  const range = selectionRange();
  state.editingFeature = index;
  form.hidden = false;
  form.elements.name.value = feature?.name ?? 'new feature';
  form.elements.start.value = feature?.start ?? range?.start ?? 1;
  form.elements.end.value = feature?.end ?? range?.end ?? Math.min(plasmid().sequence.length, 100);
  form.elements.strand.value = feature?.strand ?? '+';
  form.elements.type.value = feature?.type ?? 'misc_feature';
  form.elements.color.value = /^#[0-9a-f]{6}$/i.test(feature?.color ?? '') ? feature.color : '#87ceeb';
  form.elements.name.focus();
}

function submitFeatureForm(event) {
  event.preventDefault();
  const form = $('#feature-form');
  const values = {
    name: form.elements.name.value.trim() || 'feature',
    start: Number(form.elements.start.value),
    end: Number(form.elements.end.value),
    strand: form.elements.strand.value,
    type: form.elements.type.value.trim() || 'misc_feature',
    color: form.elements.color.value,
  };
  const index = state.editingFeature;
  const status = $('#features-status');
  try {
    const before = plasmid();
    if (before.topology === 'linear' && values.start > values.end) {
      throw new RangeError('On a linear map a feature cannot start after its end');
    }
    const after = index === null ? addFeature(before, values) : updateFeature(before, index, values);
    state.history.apply(after);
    form.hidden = true;
    state.editingFeature = null;
    status.className = 'status ok';
    status.textContent = index === null ? `Added ${values.name}` : `Changed ${values.name}`;
    render();
  } catch (error) {
    status.className = 'status error';
    status.textContent = error.message;
  }
}

// ---- analyses --------------------------------------------------------------

function requireSequence() {
  if (!plasmid().sequence) throw new FormatError('Open or paste a sequence first');
}

// An answer that arrives after the map changed describes another sequence.
function stillCurrent(asked) {
  if (plasmid().sequence !== asked.sequence || plasmid().topology !== asked.topology) {
    throw Object.assign(new FormatError('The map changed while the service worked: run this again'), { stale: true });
  }
}

async function runSites() {
  requireSequence();
  const asked = plasmid();
  const sites = await findSites(api, asked);
  stillCurrent(asked);
  state.sites = sites;
  render();
  const enzymes = new Set(state.sites.map((site) => site.name)).size;
  return `${state.sites.length} sites of ${enzymes} enzymes`;
}

async function autoSites() {
  if (!plasmid().sequence) return;
  await withStatus('#sites-status', 'Finding restriction sites', async () => {
    try {
      return await runSites();
    } catch (error) {
      // The run for the new sequence is already on its way.
      if (error.stale) return '';
      throw error;
    }
  });
}

async function refreshTranslation() {
  if (state.frame === null || !plasmid().sequence) {
    state.translation = null;
    renderSequenceView();
    return;
  }
  await withStatus('#sequence-status', 'Translating', async () => {
    const asked = plasmid();
    const answer = await api.translateFrame(asked.sequence.replace(/U/g, 'T'), state.frame);
    stillCurrent(asked);
    state.translation = answer.translation;
    renderSequenceView();
    return '';
  });
}

async function refreshPrimers() {
  state.primers = await api.listPrimers($('#primer-query').value.trim());
  renderPrimerTable();
  return `${state.primers.length} primers`;
}

async function suggestPrimerName() {
  try {
    $('#primer-name').placeholder = await api.suggestPrimerName();
  } catch {
    $('#primer-name').placeholder = 'name';
  }
}

// ---- library ---------------------------------------------------------------

async function searchLibrary() {
  const plasmids = await api.searchPlasmids({
    name: $('#library-name').value,
    description: $('#library-description').value,
    sequence: $('#library-sequence').value,
  });
  const rows = plasmids.map((item) => {
    const row = document.createElement('tr');
    row.append(cell(item.name), cell(item.filepath), cell(item.sequence_length), cell(item.description),
      cell(Object.assign(document.createElement('span'), { className: 'row-actions' })));
    row.lastChild.firstChild.append(
      button('Open', () => withStatus('#library-status', `Opening ${item.name}`, async () => {
        const document = await api.openPlasmid(item.id);
        return loadPlasmid(fromDocument(document));
      })),
      button('Delete', () => {
        if (!window.confirm(`Delete ${item.filepath} from the plasmid folder?`)) return;
        withStatus('#library-status', `Deleting ${item.name}`, async () => {
          await api.deletePlasmid(item.id);
          await searchLibrary();
          return `Deleted ${item.filepath}`;
        });
      }),
    );
    return row;
  });
  $('#library-table tbody').replaceChildren(...rows);
  return `${plasmids.length} plasmids`;
}

// ---- aligner ---------------------------------------------------------------

let pollTimer = 0;

function renderTrace(trace, calls = '') {
  // Trace data as the aligner sends it: channels A, C, G, T of numbers, and
  // the peak position of each base call of the read.
  const channels = trace && typeof trace === 'object' && !Array.isArray(trace)
    ? ['A', 'C', 'G', 'T'].filter((base) => Array.isArray(trace[base])) : [];
  if (!channels.length) return '';
  const colours = { A: '#2e7d32', C: '#1565c0', G: '#222', T: '#c62828' };
  const points = Math.max(...channels.map((base) => trace[base].length));
  const peak = Math.max(1, ...channels.flatMap((base) => trace[base].filter((v) => typeof v === 'number')));
  const step = Math.max(1, Math.floor(points / 1200));
  const lines = channels.map((base) => {
    const coords = [];
    for (let i = 0; i < trace[base].length; i += step) coords.push(`${i},${(100 - (100 * trace[base][i]) / peak).toFixed(1)}`);
    return `<polyline fill="none" stroke="${colours[base]}" stroke-width="1" vector-effect="non-scaling-stroke" points="${coords.join(' ')}"></polyline>`;
  });
  const peaks = Array.isArray(trace.peaks) && trace.peaks.length === calls.length ? trace.peaks : [];
  // Base calls are HTML so that the stretched drawing does not stretch the letters.
  const letters = peaks.map((peak, i) => `<span style="left:${((100 * peak) / points).toFixed(3)}%;color:${colours[calls[i]] ?? '#666'}">${escapeXml(calls[i])}</span>`);
  return (letters.length ? `<div class="trace-calls">${letters.join('')}</div>` : '')
    + `<svg class="trace" viewBox="0 0 ${points} 100" preserveAspectRatio="none">${lines.join('')}</svg>`;
}

function renderAlignments() {
  $('#alignments').innerHTML = state.alignments.map((entry) => `
    <article class="alignment" data-id="${escapeXml(entry.id)}">
      <h3>${escapeXml(entry.name)}${entry.seq2_name ? ` — ${escapeXml(entry.seq2_name)}` : ''}</h3>
      <p>score ${escapeXml(entry.score ?? '')}, strand ${escapeXml(entry.strand_used ?? '')}${entry.ab1_path ? `, trace ${escapeXml(entry.ab1_path)}` : ''}</p>
      <pre class="mono">${escapeXml(entry.aligned1)}\n${escapeXml(entry.match_line ?? '')}\n${escapeXml(entry.aligned2)}</pre>
      ${renderTrace(entry.trace_hires, typeof entry.seq2 === 'string' ? entry.seq2 : '')}
    </article>`).join('');
}

async function pollAlignments() {
  try {
    const received = await api.pendingAlignments();
    if (received.length) {
      state.alignments = [...received, ...state.alignments];
      renderAlignments();
      $('#aligner-status').className = 'status ok';
      $('#aligner-status').textContent = `Received ${received.length} alignment${received.length === 1 ? '' : 's'}`;
    }
    pollTimer = setTimeout(pollAlignments, 2000);
  } catch (error) {
    // Without the route there is nothing to poll; other failures are retried later.
    if (!error.unavailable) pollTimer = setTimeout(pollAlignments, 10000);
  }
}

// ---- files -----------------------------------------------------------------

function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = Object.assign(document.createElement('a'), { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

const fileStem = (name) => String(name).replace(/[^\w.-]+/g, '_') || 'plasmid';

function toBase64(buffer) {
  const bytes = new Uint8Array(buffer);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

async function openFile(file) {
  if (/\.dna$/i.test(file.name)) {
    const parsed = await api.parseSnapgene(toBase64(await file.arrayBuffer()));
    return loadPlasmid(makePlasmid(parsed));
  }
  const { plasmid: next, notes } = parseSequenceText(await file.text(), file.name);
  return loadPlasmid(next, notes);
}

// ---- event wiring ----------------------------------------------------------

function svgPoint(svg, event) {
  const point = svg.createSVGPoint();
  point.x = event.clientX;
  point.y = event.clientY;
  return point.matrixTransform(svg.getScreenCTM().inverse());
}

function mapPosition(svg, event) {
  const length = plasmid().sequence.length;
  const { x, y } = svgPoint(svg, event);
  if (svg.classList.contains('circular')) return positionAtPoint(0, 0, x, y, length);
  const first = linearX(1, length);
  const last = linearX(length + 1, length);
  return Math.min(length, Math.max(1, Math.floor(((x - first) / (last - first)) * length) + 1));
}

function itemStretch(kind, index) {
  const list = {
    features: plasmid().features, sites: state.sites, orfs: state.orfs, primers: state.primerSites, tfbs: state.tfbs,
  }[kind];
  return list?.[index];
}

function wireMap() {
  const container = $('#map');
  const tooltip = $('#tooltip');
  let drag = null;
  container.addEventListener('mousemove', (event) => {
    const target = event.target.closest('[data-kind]');
    const title = target?.querySelector('title')?.textContent ?? (target ? target.textContent : '');
    if (title) {
      tooltip.hidden = false;
      tooltip.textContent = title;
      tooltip.style.left = `${event.clientX + 12}px`;
      tooltip.style.top = `${event.clientY + 12}px`;
    } else tooltip.hidden = true;
    if (drag) {
      const svg = container.querySelector('svg');
      const position = mapPosition(svg, event);
      if (position !== drag.from || drag.moved) {
        drag.moved = true;
        select(dragSelection(drag, position, svg.classList.contains('circular')));
      }
    }
  });
  container.addEventListener('mouseleave', () => { tooltip.hidden = true; });
  container.addEventListener('mousedown', (event) => {
    const svg = container.querySelector('svg');
    if (!svg || !plasmid().sequence || event.button !== 0) return;
    event.preventDefault();
    drag = { from: mapPosition(svg, event), moved: false, target: event.target.closest('[data-kind]') };
  });
  window.addEventListener('mouseup', () => {
    if (!drag) return;
    const { moved, target } = drag;
    drag = null;
    if (moved) return;
    if (target) {
      const item = itemStretch(target.dataset.kind, Number(target.dataset.index));
      if (item) select({ start: item.start, end: item.end }, { scroll: true });
      if (target.dataset.kind === 'features') highlightFeatureRow(Number(target.dataset.index));
    } else select(null);
  });
}

// On a circular map the drag is followed round the circle, so a drag over
// the origin selects across it (start > end) rather than the rest of the map.
function dragSelection(drag, position, circular) {
  const length = plasmid().sequence.length;
  if (!circular) return { start: Math.min(drag.from, position), end: Math.max(drag.from, position) };
  let step = position - (drag.last ?? drag.from);
  if (step > length / 2) step -= length;
  if (step < -length / 2) step += length;
  drag.turned = Math.max(-(length - 1), Math.min(length - 1, (drag.turned ?? 0) + step));
  drag.last = position;
  const wrap = (p) => ((p - 1 + length) % length) + 1;
  return drag.turned >= 0
    ? { start: drag.from, end: wrap(drag.from + drag.turned) }
    : { start: wrap(drag.from + drag.turned), end: drag.from };
}

function highlightFeatureRow(index) {
  for (const row of document.querySelectorAll('#feature-table tbody tr')) {
    row.classList.toggle('selected', Number(row.dataset.index) === index);
  }
}

function sequencePosition(event) {
  // Anywhere on a row (ruler, either strand, feature bars) counts.
  const strand = event.target.closest('.seq-row')?.querySelector('.strand.fwd');
  if (!strand) return null;
  const rowStart = Number(strand.dataset.start);
  const rect = strand.getBoundingClientRect();
  const charWidth = measureCharWidth(strand);
  const offset = (event.clientX - rect.left) / charWidth;
  const rowLength = Math.min(ROW_LENGTH, plasmid().sequence.length - rowStart + 1);
  return { base: rowStart + Math.min(rowLength - 1, Math.max(0, Math.floor(offset))), gap: rowStart - 1 + Math.min(rowLength, Math.max(0, Math.round(offset))) };
}

let charWidthCache = 0;
function measureCharWidth(element) {
  if (charWidthCache) return charWidthCache;
  const probe = document.createElement('span');
  probe.textContent = 'ACGTACGTAC';
  probe.style.visibility = 'hidden';
  element.append(probe);
  charWidthCache = probe.getBoundingClientRect().width / 10;
  probe.remove();
  return charWidthCache;
}

function wireSequenceView() {
  const view = $('#sequence');
  let drag = null;
  view.addEventListener('mousedown', (event) => {
    const position = sequencePosition(event);
    if (!position || event.button !== 0) return;
    event.preventDefault();
    view.focus({ preventScroll: true });
    drag = { from: position, moved: false };
  });
  view.addEventListener('mousemove', (event) => {
    if (!drag) return;
    const position = sequencePosition(event);
    if (!position) return;
    if (position.base !== drag.from.base) drag.moved = true;
    if (drag.moved) {
      select({ start: Math.min(drag.from.base, position.base), end: Math.max(drag.from.base, position.base) });
    }
  });
  window.addEventListener('mouseup', () => {
    if (drag && !drag.moved) select({ cursor: drag.from.gap });
    drag = null;
  });
  view.addEventListener('click', (event) => {
    const pagerButton = event.target.closest('[data-part]');
    if (pagerButton) {
      state.sequencePart += Number(pagerButton.dataset.part);
      renderSequenceView();
      view.scrollTop = 0;
      return;
    }
    const bar = event.target.closest('.bar');
    if (!bar) return;
    const feature = plasmid().features[Number(bar.dataset.index)];
    if (feature) select({ start: feature.start, end: feature.end });
  });
  view.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const length = plasmid().sequence.length;
    const cursor = state.selection?.cursor;
    try {
      if (/^[acgtnACGTN]$/.test(event.key) && state.selection) {
        event.preventDefault();
        typeBase(event.key);
      } else if (event.key === 'Backspace' || event.key === 'Delete') {
        event.preventDefault();
        if (state.selection) deleteSelection(event.key === 'Backspace' ? -1 : 1);
      } else if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && cursor !== undefined) {
        event.preventDefault();
        const next = Math.min(length, Math.max(0, cursor + (event.key === 'ArrowLeft' ? -1 : 1)));
        select({ cursor: next });
      }
    } catch (error) {
      $('#sequence-status').className = 'status error';
      $('#sequence-status').textContent = error.message;
    }
  });
}

function wireTabs() {
  for (const tab of document.querySelectorAll('[role="tab"]')) {
    tab.addEventListener('click', () => {
      for (const other of document.querySelectorAll('[role="tab"]')) other.setAttribute('aria-selected', String(other === tab));
      for (const page of document.querySelectorAll('.tab-page')) page.hidden = page.dataset.page !== tab.dataset.tab;
      if (tab.dataset.tab === 'primers') {
        suggestPrimerName();
        if (!state.primers.length) withStatus('#primers-status', 'Loading primers', refreshPrimers);
      }
      if (tab.dataset.tab === 'library') withStatus('#library-status', 'Searching', searchLibrary);
    });
  }
}

function wireActions() {
  $('#new-plasmid').addEventListener('click', () => {
    $('#file-status').textContent = loadPlasmid(makePlasmid({ name: 'Untitled' }));
  });
  $('#open-text').addEventListener('click', () => $('#paste-dialog').showModal());
  $('#paste-dialog').addEventListener('close', () => {
    if ($('#paste-dialog').returnValue !== 'open') return;
    withStatus('#file-status', 'Opening', async () => {
      const { plasmid: next, notes } = parseSequenceText($('#paste-text').value);
      return loadPlasmid(next, notes);
    });
  });
  $('#open-file').addEventListener('change', (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) withStatus('#file-status', `Opening ${file.name}`, () => openFile(file));
  });
  bind('#fetch-ncbi', '#file-status', 'Fetching the record', async () => {
    const text = await api.fetchGenbank($('#ncbi-url').value);
    const { plasmid: next, notes } = parseSequenceText(text);
    return loadPlasmid(next, notes);
  });
  bind('#save-library', '#file-status', 'Saving', async () => {
    requireSequence();
    const answer = await api.savePlasmid(toDocument(plasmid()));
    // The library names the document after its file; the map takes that name.
    const stem = answer.filepath.replace(/\.json$/i, '');
    applyEdit((p) => ({ ...p, name: stem }), { keepAnalyses: true });
    state.savedPlasmid = plasmid();
    return `Saved as ${answer.filepath}`;
  });
  $('#export-genbank').addEventListener('click', () => {
    if (!plasmid().sequence) return;
    download(`${fileStem(plasmid().name)}.gb`, toGenbank(plasmid()), 'chemical/x-genbank');
  });
  $('#export-fasta').addEventListener('click', () => {
    if (!plasmid().sequence) return;
    download(`${fileStem(plasmid().name)}.fasta`, toFasta(plasmid()), 'text/x-fasta');
  });
  $('#quit').addEventListener('click', () => {
    const unsaved = plasmid() !== state.savedPlasmid && plasmid().sequence;
    if (!window.confirm(unsaved ? 'The map has unsaved changes. Stop Tavrel anyway?' : 'Stop Tavrel?')) return;
    withStatus('#file-status', 'Stopping', async () => {
      await api.exit();
      clearTimeout(pollTimer);
      state.savedPlasmid = plasmid();
      document.body.classList.add('stopped');
      return 'Tavrel has stopped: this tab can be closed.';
    });
  });
  $('#undo').addEventListener('click', () => undoRedo(-1));
  $('#redo').addEventListener('click', () => undoRedo(1));
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.target.matches('input, textarea')) return;
    const key = event.key.toLowerCase();
    if (key === 'z' && !event.shiftKey) { event.preventDefault(); undoRedo(-1); }
    if ((key === 'z' && event.shiftKey) || key === 'y') { event.preventDefault(); undoRedo(1); }
  });

  $('#plasmid-name').addEventListener('change', (event) => {
    const name = event.target.value.trim() || 'Untitled';
    applyEdit((p) => ({ ...p, name }), { keepAnalyses: true });
  });
  $('#topology').addEventListener('change', (event) => {
    const topology = event.target.value;
    applyEdit((p) => ({ ...p, topology }));
    analysesStale();
    render();
  });
  $('#map-shape').addEventListener('change', (event) => { state.shape = event.target.value; renderMap(); });
  for (const box of document.querySelectorAll('[data-track]')) {
    box.addEventListener('change', () => { state.tracks[box.dataset.track] = box.checked; renderMap(); });
  }
  $('#enzyme-filter').addEventListener('input', (event) => {
    state.enzymeFilter = event.target.value.split(/[\s,;]+/).filter(Boolean);
    renderMap();
  });

  bind('#detect-features', '#features-status', 'Detecting features', async () => {
    requireSequence();
    const asked = plasmid();
    const found = await findFeatures(api, asked);
    stillCurrent(asked);
    const key = (f) => `${f.name}\u0001${f.start}\u0001${f.end}\u0001${f.strand}`;
    const known = new Set(plasmid().features.map(key));
    const fresh = found.filter((feature) => !known.has(key(feature)));
    if (fresh.length) {
      applyEdit((p) => fresh.reduce((acc, feature) => addFeature(acc, { ...feature, type: feature.type ?? 'misc_feature' }), p),
        { keepAnalyses: true });
    }
    return `${found.length} features found, ${fresh.length} new`;
  });
  $('#feature-from-selection').addEventListener('click', () => editFeature(null));
  $('#feature-form').addEventListener('submit', submitFeatureForm);
  $('#feature-cancel').addEventListener('click', () => { $('#feature-form').hidden = true; });

  bind('#detect-sites', '#sites-status', 'Finding restriction sites', runSites);
  bind('#detect-orfs', '#orfs-status', 'Finding ORFs', async () => {
    requireSequence();
    const asked = plasmid();
    const orfs = await findOrfs(api, asked, Number($('#orf-min-length').value) || 100);
    stillCurrent(asked);
    state.orfs = orfs;
    render();
    return `${state.orfs.length} ORFs`;
  });

  bind('#list-primers', '#primers-status', 'Searching primers', refreshPrimers);
  bind('#find-primer-sites', '#primers-status', 'Finding primer binding sites', async () => {
    requireSequence();
    const asked = plasmid();
    const sites = await findPrimerSites(api, asked);
    stillCurrent(asked);
    state.primerSites = sites;
    renderMap();
    return `${state.primerSites.length} binding sites`;
  });
  bind('#reindex-primers', '#primers-status', 'Re-indexing the primer list', async () => {
    const answer = await api.reindexPrimers();
    await refreshPrimers();
    return `${answer.added} primers added`;
  });
  bind('#add-primer', '#primers-status', 'Adding primer', async () => {
    const name = $('#primer-name').value.trim() || $('#primer-name').placeholder;
    const sequence = $('#primer-sequence').value.trim() || selectedText();
    if (!sequence) throw new FormatError('Give the primer sequence or select it on the map');
    await api.addPrimer({ name, sequence, description: $('#primer-description').value.trim() });
    $('#primer-name').value = '';
    $('#primer-sequence').value = '';
    $('#primer-description').value = '';
    await refreshPrimers();
    await suggestPrimerName();
    return `Added ${name}`;
  });

  bind('#search-tfbs', '#tfbs-status', 'Searching binding sites', async () => {
    requireSequence();
    const options = {
      min_relative_score: Number($('#tfbs-min-score').value),
      max_hits_per_motif: Number($('#tfbs-max-hits').value),
      species: $('#tfbs-species').value,
    };
    if ($('#tfbs-max-motifs').value) options.max_motifs = Number($('#tfbs-max-motifs').value);
    const range = selectionRange();
    const asked = plasmid();
    let hits;
    if ($('#tfbs-scope').value === 'selection' && range && range.start <= range.end) {
      // Hits on the selected stretch count from its first base; the stretch
      // is sent as ACGT text, so positions map back through the projection.
      const found = await findBindingSites(api, { ...asked, sequence: selectedText(), topology: 'linear' }, options);
      hits = found.map((hit) => ({ ...hit, start: hit.start + range.start - 1, end: hit.end + range.start - 1 }));
    } else {
      hits = await findBindingSites(api, asked, options);
    }
    stillCurrent(asked);
    state.tfbs = hits;
    render();
    return `${state.tfbs.length} binding sites`;
  });
  for (const th of document.querySelectorAll('#tfbs-table th[data-sort]')) {
    th.addEventListener('click', () => {
      const { key, ascending } = state.tfbsSort;
      state.tfbsSort = { key: th.dataset.sort, ascending: key === th.dataset.sort ? !ascending : true };
      renderTfbsTable();
    });
  }

  $('#library-search').addEventListener('submit', (event) => {
    event.preventDefault();
    withStatus('#library-status', 'Searching', searchLibrary);
  });
  bind('#library-reindex', '#library-status', 'Re-indexing the plasmid folder', async () => {
    const answer = await api.reindexPlasmids();
    await searchLibrary();
    const skipped = answer.skipped.map((entry) => `${entry.filename} (${entry.reason})`).join(', ');
    return `Indexed ${answer.indexed} plasmids${skipped ? `; skipped ${skipped}` : ''}`;
  });

  bind('#launch-aligner', '#aligner-status', 'Starting the aligner', async () => {
    requireSequence();
    const range = selectionRange();
    const bases = range ? selectedText() : plasmid().sequence;
    const label = range ? `${plasmid().name}_${range.start}-${range.end}` : plasmid().name;
    await api.launchAligner({ seq1: `>${label}\n${bases}`, window_x: window.screenX + 60, window_y: window.screenY + 60 });
    clearTimeout(pollTimer);
    pollAlignments();
    return `The aligner is starting on ${bases.length} bp`;
  });

  $('#frame').addEventListener('change', (event) => {
    state.frame = event.target.value === '' ? null : Number(event.target.value);
    refreshTranslation();
  });
  const find = () => {
    const query = $('#search-text').value;
    if (query !== state.search.query) {
      state.search = { query, hits: searchMap(plasmid(), query, reverseComplement), index: -1 };
    }
    const { hits } = state.search;
    const status = $('#sequence-status');
    if (!hits.length) {
      status.className = 'status error';
      status.textContent = query.trim() ? `“${query.trim()}” not found` : '';
      state.search.index = -1;
      renderMap();
      renderSequenceView();
      return;
    }
    state.search.index = (state.search.index + 1) % hits.length;
    const hit = hits[state.search.index];
    status.className = 'status ok';
    status.textContent = `${state.search.index + 1} of ${hits.length}: ${hit.start}..${hit.end} (${hit.label})`;
    select({ start: hit.start, end: hit.end }, { scroll: true });
  };
  $('#search-next').addEventListener('click', find);
  $('#search-text').addEventListener('keydown', (event) => { if (event.key === 'Enter') find(); });

  const guarded = (task) => () => {
    try { task(); } catch (error) {
      $('#sequence-status').className = 'status error';
      $('#sequence-status').textContent = error.message;
    }
  };
  $('#edit-insert').addEventListener('click', guarded(() => insertAtCursor($('#edit-bases').value)));
  $('#edit-replace').addEventListener('click', guarded(() => {
    if (!selectionRange()) throw new FormatError('Select the bases to replace first');
    insertAtCursor($('#edit-bases').value);
  }));
  $('#edit-delete').addEventListener('click', guarded(() => deleteSelection()));
  $('#set-origin').addEventListener('click', guarded(() => {
    if (plasmid().topology !== 'circular') throw new FormatError('Only a circular map has an origin to move');
    const range = selectionRange();
    const first = range ? range.start : (state.selection?.cursor ?? 0) + 1;
    if (first > plasmid().sequence.length) throw new FormatError('Put the cursor before a base first');
    if (first === 1) return;
    applyEdit((p) => rotate(p, first));
    state.selection = { cursor: 0 };
    render();
  }));
}

window.addEventListener('beforeunload', (event) => {
  if (plasmid() !== state.savedPlasmid && plasmid().sequence) event.preventDefault();
});

wireTabs();
wireActions();
// Positions in the sequence view are counted in character widths of its font.
$('#sequence').style.setProperty('--cw', `${measureCharWidth($('#sequence'))}px`);
wireMap();
wireSequenceView();
render();
pollAlignments();

// Exposed for the browser tests and the drawing benchmark.
window.tavrelEditor = {
  state,
  plasmid,
  loadPlasmid: (document) => loadPlasmid(fromDocument(document)),
  loadText: (text) => { const { plasmid: next, notes } = parseSequenceText(text); return loadPlasmid(next, notes); },
  setAnalyses: (analyses) => { Object.assign(state, analyses); render(); },
  select,
  redrawMap: () => { renderMap(); return state.lastDrawMs; },
};
