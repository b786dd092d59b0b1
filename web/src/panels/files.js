// The file toolbar: new, paste, open, fetch from NCBI (a link or an
// accession), save to the library (over the document a map came from, or as a
// new one), export, undo and redo, and stopping the service.

import { downloadFile as download } from '../figure.js';
import { FormatError, plasmidFromSnapgene, toFasta, toGenbank } from '../formats.js';
import { readSequenceTextOffPage } from '../read_worker_client.js';
import { makePlasmid, toDocument } from '../model.js';
import { $, bind, withStatus } from '../ui.js';

// An accession alone (NC_005816, X52229.1) becomes the efetch link of its
// GenBank record; anything else goes to the service as typed.
const ACCESSION = /^[A-Za-z][A-Za-z0-9_]*\d(\.\d+)?$/;
const EFETCH = 'https://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi';
export function recordLink(text) {
  const trimmed = String(text ?? '').trim();
  if (!ACCESSION.test(trimmed)) return trimmed;
  return `${EFETCH}?db=nuccore&id=${encodeURIComponent(trimmed)}&rettype=gb&retmode=text`;
}

export const fileStem = (name) => String(name).replace(/[^\w.-]+/g, '_') || 'plasmid';

function toBase64(buffer) {
  const bytes = new Uint8Array(buffer);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// A file as a map: SnapGene .dna through the service, the text formats here.
export async function readPlasmidFile(api, file, topology = 'linear') {
  if (/\.dna$/i.test(file.name)) {
    return { plasmid: plasmidFromSnapgene(await api.parseSnapgene(toBase64(await file.arrayBuffer()))), notes: [] };
  }
  return readSequenceTextOffPage(await file.text(), file.name, topology);
}

export function mountFiles(session) {
  const { api, store } = session;
  const plasmid = session.plasmid;
  // The text last opened, so that another of its records can be picked.
  let opened = null;
  const picker = $('#record-picker');
  const showRecords = (records, chosen) => {
    picker.hidden = records.length < 2;
    picker.replaceChildren(...records.map((record) => Object.assign(document.createElement('option'), {
      value: String(record.index), textContent: `${record.index + 1}. ${record.name} (${record.length} bp)`,
    })));
    picker.value = String(chosen);
  };
  // A text that cannot be opened throws before the open map is replaced.
  const openText = async (text, fileName, { recordIndex = 0, topology = 'linear' } = {}) => {
    const { plasmid: next, notes, records = [] } = await readSequenceTextOffPage(text, fileName, topology, { recordIndex });
    opened = { text, fileName, topology };
    showRecords(records, recordIndex);
    return session.loadPlasmid(next, notes);
  };

  async function openFile(file) {
    if (/\.dna$/i.test(file.name)) {
      opened = null;
      showRecords([], 0);
      const { plasmid: next, notes } = await readPlasmidFile(api, file);
      return session.loadPlasmid(next, notes);
    }
    return openText(await file.text(), file.name, { topology: $('#file-topology').value });
  }

  picker.addEventListener('change', () => {
    if (!opened) return;
    const index = Number(picker.value);
    withStatus('#file-status', 'Opening the record',
      async () => openText(opened.text, opened.fileName, { recordIndex: index, topology: opened.topology }));
  });

  $('#new-plasmid').addEventListener('click', () => {
    $('#file-status').textContent = session.loadPlasmid(makePlasmid({ name: 'Untitled' }));
  });
  $('#open-text').addEventListener('click', () => $('#paste-dialog').showModal());
  $('#paste-dialog').addEventListener('close', () => {
    if ($('#paste-dialog').returnValue !== 'open') return;
    withStatus('#file-status', 'Opening', async () => openText($('#paste-text').value, '', { topology: $('#paste-topology').value }));
  });
  $('#open-file').addEventListener('change', (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) withStatus('#file-status', `Opening ${file.name}`, () => openFile(file));
  });
  bind('#fetch-ncbi', '#file-status', 'Fetching the record',
    async () => openText(await api.fetchGenbank(recordLink($('#ncbi-url').value))));

  // A new document in the library: it names the document after its file, and
  // the map takes that name.
  async function saveAs() {
    session.requireSequence();
    const answer = await api.savePlasmid(toDocument(plasmid()));
    const stem = answer.filepath.replace(/\.json$/i, '');
    session.applyEdit((p) => ({ ...p, name: stem }), { keepAnalyses: true });
    store.set({ savedPlasmid: plasmid(), libraryEntry: { id: answer.id, filepath: answer.filepath } });
    return `Saved as ${answer.filepath}`;
  }
  // A map from the library is saved over its document; any other as a new one.
  bind('#save-library', '#file-status', 'Saving', async () => {
    session.requireSequence();
    const entry = store.state.libraryEntry;
    if (!entry) return saveAs();
    try {
      const answer = await api.updatePlasmid(entry.id, toDocument(plasmid()));
      store.set({ savedPlasmid: plasmid(), libraryEntry: { id: answer.id, filepath: answer.filepath } });
      return `Saved to ${answer.filepath}`;
    } catch (error) {
      if (error.status !== 404) throw error;
      throw new FormatError(`${entry.filepath} is no longer in the library (removed or re-indexed): use Save as`);
    }
  });
  bind('#save-as-library', '#file-status', 'Saving', saveAs);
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
