// The enzyme chooser: the names field above the map (with completion and a
// message for names that are not in the list) and, in the Sites tab, sets of
// the current map, filters and named sets kept in the browser. The map and
// the Sites table show the chosen enzymes.

import {
  chooseEnzymes, cutCounts, deleteNamedSet, ENZYME_SETS, loadNamedSets, parseEnzymeNames, RECOGNITION_LENGTHS,
  saveNamedSet, supplierNames, unknownNamesMessage,
} from '../enzymes.js';
import { deferredAfterEdits } from '../edit_redraw.js';
import { $, option, showStatus, withStatus } from '../ui.js';

function chooserMarkup() {
  const box = document.createElement('div');
  box.className = 'enzyme-chooser';
  box.innerHTML = `
    <div class="actions wrap">
      <label>Set <select id="enzyme-set" aria-label="Enzyme set"></select></label>
      <label>Site <select id="enzyme-length" aria-label="Recognition length"></select></label>
      <label>Supplier <select id="enzyme-supplier" aria-label="Supplier"><option value="">any supplier</option></select></label>
      <button type="button" id="enzyme-choose">Show these</button>
      <button type="button" id="enzyme-default" title="Single and double cutters">Default</button>
    </div>
    <div class="actions wrap">
      <label>Saved sets <select id="enzyme-saved" aria-label="Saved enzyme sets"><option value="">—</option></select></label>
      <button type="button" id="enzyme-load">Use</button>
      <button type="button" id="enzyme-forget">Delete</button>
      <input id="enzyme-set-name" placeholder="name for this choice" aria-label="Name of the set">
      <button type="button" id="enzyme-save">Save choice</button>
      <span class="status" id="enzymes-status" role="status"></span>
    </div>
    <p class="chosen" id="enzyme-chosen"></p>`;
  return box;
}

export function mountEnzymes(session) {
  const { api, store } = session;
  const sitesPage = document.querySelector('[data-page="sites"]');
  sitesPage.querySelector('.actions').after(chooserMarkup());
  const datalist = Object.assign(document.createElement('datalist'), { id: 'enzyme-names' });
  document.body.append(datalist);
  const field = $('#enzyme-filter');
  field.setAttribute('list', 'enzyme-names');
  const fieldStatus = Object.assign(document.createElement('span'), { id: 'enzyme-filter-status', className: 'status' });
  fieldStatus.setAttribute('role', 'status');
  field.after(fieldStatus);

  for (const set of ENZYME_SETS) $('#enzyme-set').append(option(set.id, set.label));
  for (const length of RECOGNITION_LENGTHS) $('#enzyme-length').append(option(length.id, length.label));

  const catalogue = () => store.state.enzymeCatalogue ?? [];
  const choose = (names, label) => {
    store.set({ enzymeFilter: names, enzymeChoice: label });
    field.value = names.length <= 12 ? names.join(', ') : '';
    field.placeholder = names.length <= 12 ? 'enzymes, e.g. EcoRI, BamHI' : `${names.length} enzymes: ${label}`;
  };

  const renderSaved = () => {
    const select = $('#enzyme-saved');
    const current = select.value;
    select.replaceChildren(option('', '—'), ...Object.keys(loadNamedSets()).sort().map((name) => option(name, name)));
    select.value = current;
  };

  async function loadCatalogue() {
    const enzymes = await api.listEnzymes();
    store.set({ enzymeCatalogue: enzymes });
    datalist.replaceChildren(...enzymes.map((enzyme) => option(enzyme.name, `${enzyme.site}${enzyme.typeIIS ? ' (Type IIS)' : ''}`)));
    const supplier = $('#enzyme-supplier');
    supplier.replaceChildren(option('', 'any supplier'), ...supplierNames(enzymes).map((name) => option(name, name)));
    return `${enzymes.length} enzymes in the list`;
  }
  const catalogueLoaded = withStatus('#enzymes-status', 'Reading the enzyme list', loadCatalogue);

  // Typed names: known ones are shown at once; unknown ones are named, with a
  // suggestion, once they are finished (a separator follows, or the field is left).
  const readField = (finished) => {
    const { names, unknown } = parseEnzymeNames(field.value, catalogue());
    store.set({ enzymeFilter: names, enzymeChoice: names.length ? 'typed' : '' });
    const typing = !finished && /[^\s,;]$/.test(field.value) ? field.value.split(/[\s,;]+/).pop() : null;
    const message = unknownNamesMessage(unknown.filter((word) => word !== typing), catalogue());
    field.setCustomValidity(message);
    field.title = message || 'Show only these enzymes (default: single and double cutters)';
    showStatus('#enzyme-filter-status', message ? 'status error' : 'status', message);
  };
  field.addEventListener('input', () => catalogueLoaded.then(() => readField(false)));
  field.addEventListener('change', () => catalogueLoaded.then(() => readField(true)));

  $('#enzyme-choose').addEventListener('click', () => withStatus('#enzymes-status', 'Choosing', async () => {
    await catalogueLoaded;
    const set = $('#enzyme-set').value;
    const options = {
      set, length: $('#enzyme-length').value, supplier: $('#enzyme-supplier').value, range: session.selectionRange(),
    };
    if (set !== 'all' && set !== 'type-iis' && !session.plasmid().sequence) throw new RangeError('Open or paste a sequence first');
    const names = chooseEnzymes(catalogue(), store.state.sites ?? [], options);
    if (!names.length) throw new RangeError('No enzyme of the list is in this set');
    const label = [ENZYME_SETS.find((s) => s.id === set)?.label, options.length && `${options.length} bases`, options.supplier]
      .filter(Boolean).join(', ');
    choose(names, label);
    return `${names.length} enzymes: ${label}`;
  }));
  $('#enzyme-default').addEventListener('click', () => {
    choose([], '');
    showStatus('#enzymes-status', 'status', 'Showing single and double cutters');
  });
  $('#enzyme-save').addEventListener('click', () => withStatus('#enzymes-status', 'Saving the set', async () => {
    const names = store.state.enzymeFilter;
    if (!names.length) throw new RangeError('Choose enzymes first');
    const name = $('#enzyme-set-name').value;
    saveNamedSet(name, names);
    renderSaved();
    $('#enzyme-saved').value = name.trim();
    $('#enzyme-set-name').value = '';
    return `Saved ${name.trim()} (${names.length} enzymes)`;
  }));
  $('#enzyme-load').addEventListener('click', () => withStatus('#enzymes-status', 'Choosing', async () => {
    const name = $('#enzyme-saved').value;
    const saved = loadNamedSets()[name];
    if (!saved) throw new RangeError('Pick a saved set first');
    await catalogueLoaded;
    const { names, unknown } = parseEnzymeNames(saved.join(' '), catalogue());
    choose(names, name);
    return `${name}: ${names.length} enzymes${unknown.length ? `; ${unknownNamesMessage(unknown, catalogue())}` : ''}`;
  }));
  $('#enzyme-forget').addEventListener('click', () => {
    const name = $('#enzyme-saved').value;
    if (!name) return;
    deleteNamedSet(name);
    renderSaved();
    showStatus('#enzymes-status', 'status ok', `Deleted ${name}`);
  });

  const chosen = deferredAfterEdits(session, (state) => {
    const names = state.enzymeFilter;
    const counts = cutCounts(state.sites ?? []);
    $('#enzyme-chosen').textContent = names.length
      ? `Chosen${state.enzymeChoice && state.enzymeChoice !== 'typed' ? ` (${state.enzymeChoice})` : ''}: `
        + names.map((name) => `${name} ×${counts.get(name) ?? 0}`).join(', ')
      : 'Showing single and double cutters; choose a set or type names above the map.';
  });
  store.subscribe(['enzymeFilter', 'sites'], chosen.onChange);
  renderSaved();
}
