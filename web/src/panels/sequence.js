// The sequence view and its toolbar: selecting, moving the cursor by keys
// and typing in the bases, translation of one frame, finding a sequence or
// feature, and the insert, replace, delete and set-origin edits.

import { FormatError } from '../formats.js';
import { handleMovingKey } from './clipboard.js';
import { ROW_LENGTH } from '../seqview.js';
import { createSequenceView } from '../views/sequence-view.js';
import { $, showStatus, withStatus } from '../ui.js';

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

// Anywhere on a row (ruler, either strand, feature bars) counts.
function sequencePosition(event, length) {
  const strand = event.target.closest('.seq-row')?.querySelector('.strand.fwd');
  if (!strand) return null;
  const rowStart = Number(strand.dataset.start);
  const rect = strand.getBoundingClientRect();
  const offset = (event.clientX - rect.left) / measureCharWidth(strand);
  const rowLength = Math.min(ROW_LENGTH, length - rowStart + 1);
  return {
    base: rowStart + Math.min(rowLength - 1, Math.max(0, Math.floor(offset))),
    gap: rowStart - 1 + Math.min(rowLength, Math.max(0, Math.round(offset))),
  };
}

export function selectionText(selection, length) {
  const range = selection && selection.cursor === undefined ? selection : null;
  if (range) {
    const size = range.start <= range.end ? range.end - range.start + 1 : length - range.start + 1 + range.end;
    return `selected ${range.start}..${range.end} (${size} bp)`;
  }
  if (selection) return `cursor after ${selection.cursor}`;
  return length ? `${length} bp` : '';
}

function wirePointer(session, container, view) {
  const length = () => session.plasmid().sequence.length;
  let drag = null;
  container.addEventListener('mousedown', (event) => {
    const position = sequencePosition(event, length());
    if (!position || event.button !== 0) return;
    event.preventDefault();
    container.focus({ preventScroll: true });
    drag = { from: position, moved: false };
  });
  container.addEventListener('mousemove', (event) => {
    if (!drag) return;
    const position = sequencePosition(event, length());
    if (!position) return;
    if (position.base !== drag.from.base) drag.moved = true;
    if (drag.moved) {
      session.select({ start: Math.min(drag.from.base, position.base), end: Math.max(drag.from.base, position.base) });
    }
  });
  window.addEventListener('mouseup', () => {
    if (drag && !drag.moved) session.select({ cursor: drag.from.gap });
    drag = null;
  });
  container.addEventListener('click', (event) => {
    const bar = event.target.closest('.bar');
    if (!bar) return;
    const feature = session.plasmid().features[Number(bar.dataset.index)];
    if (feature) session.select({ start: feature.start, end: feature.end });
  });
}

function wireKeys(session, container) {
  container.addEventListener('keydown', (event) => {
    if (handleMovingKey(session, event)) return;
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const { selection } = session.state;
    session.guarded(() => {
      if (/^[acgtnACGTN]$/.test(event.key) && selection) {
        event.preventDefault();
        session.typeBase(event.key);
      } else if (event.key === 'Backspace' || event.key === 'Delete') {
        event.preventDefault();
        if (selection) session.deleteSelection(event.key === 'Backspace' ? -1 : 1);
      }
    });
  });
}

function wireToolbar(session, refreshTranslation) {
  const { store } = session;
  const find = () => {
    const query = $('#search-text').value;
    // A number is a position to go to.
    if (/^\s*\d[\d,]*\s*$/.test(query)) {
      const position = Number(query.replace(/[,\s]/g, ''));
      const length = session.plasmid().sequence.length;
      if (session.goToPosition(position)) showStatus('#sequence-status', 'status ok', `At position ${position}`);
      else showStatus('#sequence-status', 'status error', `Position ${position} is outside the sequence (1..${length})`);
      return;
    }
    const found = session.findNext(query);
    if (!found) {
      showStatus('#sequence-status', 'status error', query.trim() ? `“${query.trim()}” not found` : '');
      return;
    }
    const { hit, index, count } = found;
    showStatus('#sequence-status', 'status ok', `${index + 1} of ${count}: ${hit.start}..${hit.end} (${hit.label})`);
  };
  $('#search-next').addEventListener('click', find);
  $('#search-text').addEventListener('keydown', (event) => { if (event.key === 'Enter') find(); });
  const guardedClick = (selector, task) => $(selector).addEventListener('click', () => session.guarded(task));
  guardedClick('#edit-insert', () => session.insertAtCursor($('#edit-bases').value));
  guardedClick('#edit-replace', () => {
    if (!session.selectionRange()) throw new FormatError('Select the bases to replace first');
    session.insertAtCursor($('#edit-bases').value);
  });
  guardedClick('#edit-delete', () => session.deleteSelection());
  guardedClick('#set-origin', () => session.setOrigin());
  $('#frame').addEventListener('change', (event) => {
    store.set({ frame: event.target.value === '' ? null : Number(event.target.value) });
    refreshTranslation();
  });
  store.subscribe(['frame'], ({ frame }) => { $('#frame').value = frame === null ? '' : String(frame); });
  store.subscribe(['editNotice'], ({ editNotice }) => {
    if (editNotice.error) showStatus('#sequence-status', 'status error', editNotice.error);
    else $('#sequence-status').textContent = '';
  });
}

// The translation of the chosen frame, shown under the strands. The six
// frames of the sequence last translated are kept: the service answers them
// in one request, so a change of frame needs none.
function translationRefresher(session) {
  const { store, state } = session;
  const translated = { sequence: null, frames: null };
  return async () => {
    if (state.frame === null || !session.plasmid().sequence) {
      store.set({ translation: null });
      return;
    }
    const asked = session.plasmid();
    if (translated.sequence === asked.sequence) {
      store.set({ translation: translated.frames[state.frame] });
      return;
    }
    await withStatus('#sequence-status', 'Translating', async () => {
      const frames = await session.api.translateFrames(asked.sequence.replace(/U/g, 'T'));
      session.stillCurrent(asked);
      Object.assign(translated, { sequence: asked.sequence, frames });
      store.set({ translation: frames[state.frame] });
      return '';
    });
  };
}

export function mountSequence(session) {
  const { store } = session;
  const container = $('#sequence');
  // Positions in the sequence view are counted in character widths of its font.
  container.style.setProperty('--cw', `${measureCharWidth(container)}px`);
  const view = createSequenceView(container, store);
  store.subscribe(['history', 'selection', 'translation', 'frame', 'search', 'primerSites', 'tracks'], (state) => view.render({
    plasmid: session.plasmid(),
    selection: state.selection,
    translation: state.translation,
    frame: state.frame,
    highlight: session.currentSearchHit(),
    // Primer sites with a primer's letters (designed or simulated) are spelt out beside the strands.
    primerSites: state.tracks.primers === false ? [] : state.primerSites,
  }));
  store.subscribe(['scrollRequest'], ({ scrollRequest }) => { if (scrollRequest) view.scrollTo(scrollRequest.position); });
  store.subscribe(['history', 'selection'], ({ selection }) => {
    $('#selection-info').textContent = selectionText(selection, session.plasmid().sequence.length);
  });
  wirePointer(session, container, view);
  wireKeys(session, container);
  const refreshTranslation = translationRefresher(session);
  wireToolbar(session, refreshTranslation);
  session.onAnalysesDue(refreshTranslation);
}
