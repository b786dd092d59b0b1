// The file toolbar: new, paste, open, fetch from NCBI, save to the library,
// export, undo and redo, and stopping the service.

import { parseSequenceText, toFasta, toGenbank } from '../formats.js';
import { makePlasmid, toDocument } from '../model.js';
import { $, bind, withStatus } from '../ui.js';

function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = Object.assign(document.createElement('a'), { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export const fileStem = (name) => String(name).replace(/[^\w.-]+/g, '_') || 'plasmid';

function toBase64(buffer) {
  const bytes = new Uint8Array(buffer);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export function mountFiles(session) {
  const { api, store } = session;
  const plasmid = session.plasmid;
  const openText = (text, fileName) => {
    const { plasmid: next, notes } = parseSequenceText(text, fileName);
    return session.loadPlasmid(next, notes);
  };

  async function openFile(file) {
    if (/\.dna$/i.test(file.name)) {
      const parsed = await api.parseSnapgene(toBase64(await file.arrayBuffer()));
      return session.loadPlasmid(makePlasmid(parsed));
    }
    return openText(await file.text(), file.name);
  }

  $('#new-plasmid').addEventListener('click', () => {
    $('#file-status').textContent = session.loadPlasmid(makePlasmid({ name: 'Untitled' }));
  });
  $('#open-text').addEventListener('click', () => $('#paste-dialog').showModal());
  $('#paste-dialog').addEventListener('close', () => {
    if ($('#paste-dialog').returnValue !== 'open') return;
    withStatus('#file-status', 'Opening', async () => openText($('#paste-text').value));
  });
  $('#open-file').addEventListener('change', (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) withStatus('#file-status', `Opening ${file.name}`, () => openFile(file));
  });
  bind('#fetch-ncbi', '#file-status', 'Fetching the record', async () => openText(await api.fetchGenbank($('#ncbi-url').value)));
  bind('#save-library', '#file-status', 'Saving', async () => {
    session.requireSequence();
    const answer = await api.savePlasmid(toDocument(plasmid()));
    // The library names the document after its file; the map takes that name.
    const stem = answer.filepath.replace(/\.json$/i, '');
    session.applyEdit((p) => ({ ...p, name: stem }), { keepAnalyses: true });
    store.set({ savedPlasmid: plasmid() });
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
    const unsaved = plasmid() !== store.state.savedPlasmid && plasmid().sequence;
    if (!window.confirm(unsaved ? 'The map has unsaved changes. Stop Tavrel anyway?' : 'Stop Tavrel?')) return;
    withStatus('#file-status', 'Stopping', async () => {
      await api.exit();
      store.set({ stopped: true, savedPlasmid: plasmid() });
      document.body.classList.add('stopped');
      return 'Tavrel has stopped: this tab can be closed.';
    });
  });

  $('#undo').addEventListener('click', () => session.undoRedo(-1));
  $('#redo').addEventListener('click', () => session.undoRedo(1));
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.target.matches('input, textarea')) return;
    const key = event.key.toLowerCase();
    if (key === 'z' && !event.shiftKey) { event.preventDefault(); session.undoRedo(-1); }
    if ((key === 'z' && event.shiftKey) || key === 'y') { event.preventDefault(); session.undoRedo(1); }
  });
  store.subscribe(['history'], ({ history }) => {
    $('#undo').disabled = !history.canUndo;
    $('#redo').disabled = !history.canRedo;
  });

  window.addEventListener('beforeunload', (event) => {
    if (plasmid() !== store.state.savedPlasmid && plasmid().sequence) event.preventDefault();
  });
}
