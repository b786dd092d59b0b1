// Copy, paste and the editor's keys outside text fields: the selection copied
// as sequence, reverse complement, translation or FASTA (Ctrl/Cmd+C copies
// the sequence), bases pasted at the cursor, Ctrl/Cmd+A selects the whole
// sequence, Ctrl/Cmd+F goes to the find field, arrows and their friends move
// the cursor, and "Go to" jumps to a position.

import { cleanPaste, copyText, FRAME_NAMES } from '../clipboard.js';
import { focusPosition, moveSelection, MOVING_KEYS, parsePosition, selectAll } from '../cursor.js';
import { ROW_LENGTH } from '../seqview.js';
import { $, option, showStatus, withStatus } from '../ui.js';

const inTextField = (target) => target instanceof Element && target.matches('input, textarea, select, [contenteditable]');
// Rows that one Page Up/Down moves: what the sequence view shows at once.
function pageRows() {
  const view = $('#sequence');
  const row = view.querySelector('.seq-row');
  return row ? Math.max(1, Math.floor(view.clientHeight / (row.getBoundingClientRect().height + 8))) : 10;
}

// Moves or stretches the selection for a moving key; true when it was one.
export function handleMovingKey(session, event) {
  if (!MOVING_KEYS.has(event.key) || event.altKey) return false;
  const length = session.plasmid().sequence.length;
  if (!length) return false;
  event.preventDefault();
  const next = moveSelection(session.state.selection, event.key, {
    length, rowLength: ROW_LENGTH, pageRows: pageRows(), shift: event.shiftKey, toEdge: event.ctrlKey || event.metaKey,
  });
  session.select(next);
  session.store.set({ scrollRequest: { position: focusPosition(next) } });
  return true;
}

async function writeClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // Without the asynchronous clipboard the copy command takes the text.
  }
  const copied = (event) => {
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
  };
  document.addEventListener('copy', copied, { once: true });
  const done = document.execCommand('copy');
  document.removeEventListener('copy', copied);
  if (!done) throw new Error('The browser refused to copy');
}

export function mountClipboard(session) {
  const { api } = session;
  const frameSelect = $('#copy-frame');
  FRAME_NAMES.forEach((name, index) => frameSelect.append(option(String(index), `frame ${name}`)));

  const copyRequest = () => {
    const range = session.selectionRange();
    if (!range) throw new RangeError('Select the bases to copy first');
    return { name: session.plasmid().name, bases: session.selectedText(), range };
  };
  const translate = async (bases, frame) => (await api.translateFrame(bases, frame)).translation;

  $('#copy-selection').addEventListener('click', () => withStatus('#sequence-status', 'Copying', async () => {
    const kind = $('#copy-as').value;
    const request = copyRequest();
    const text = await copyText(kind, { ...request, frame: Number(frameSelect.value), translate });
    await writeClipboard(text);
    const what = $('#copy-as').selectedOptions[0].textContent;
    return `Copied ${request.bases.length} bp as ${what}${kind === 'translation' ? ` (${frameSelect.selectedOptions[0].textContent})` : ''}`;
  }));
  $('#copy-as').addEventListener('change', () => { frameSelect.hidden = $('#copy-as').value !== 'translation'; });
  frameSelect.hidden = true;

  // Ctrl/Cmd+C outside text fields: the selected bases.
  document.addEventListener('copy', (event) => {
    if (inTextField(event.target) || !session.selectionRange()) return;
    event.clipboardData.setData('text/plain', session.selectedText());
    event.preventDefault();
    showStatus('#sequence-status', 'status ok', `Copied ${session.selectedText().length} bp`);
  });
  // Ctrl/Cmd+V outside text fields: bases at the cursor, in place of the
  // selection, or at the end when there is neither (an empty map takes them all).
  document.addEventListener('paste', (event) => {
    if (inTextField(event.target)) return;
    event.preventDefault();
    const { bases, note } = cleanPaste(event.clipboardData.getData('text/plain'));
    session.guarded(() => {
      if (!bases) throw new RangeError(`Nothing to paste: the clipboard holds no bases${note ? ` (${note})` : ''}`);
      session.insertAtCursor(bases);
      showStatus('#sequence-status', 'status ok', `Pasted ${bases.length} bp${note ? `; ${note}` : ''}`);
    });
  });
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || inTextField(event.target)) return;
    const key = event.key.toLowerCase();
    if (key === 'a') {
      event.preventDefault();
      session.select(selectAll(session.plasmid().sequence.length));
    } else if (key === 'f') {
      event.preventDefault();
      $('#search-text').focus();
      $('#search-text').select();
    }
  });

  const goTo = () => session.guarded(() => {
    const length = session.plasmid().sequence.length;
    const { position, error } = parsePosition($('#goto-position').value, length);
    if (error) throw new RangeError(error);
    session.select({ cursor: position - 1 }, { scroll: true });
    $('#sequence').focus({ preventScroll: true });
  });
  $('#goto-position').addEventListener('keydown', (event) => { if (event.key === 'Enter') goTo(); });
  $('#goto').addEventListener('click', goTo);
}
