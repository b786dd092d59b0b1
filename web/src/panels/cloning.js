// The cloning dialog: fragments from the open map, the library, files or the
// primer workbench's PCR products; the plan (method, enzymes, ends, overhangs)
// and the product's map before it opens as a new map with its history.

import {
  assembleRequest, defaultProductName, describeEnd, describeJunction, enzymeNames, fragmentFromPlasmid,
  GOLDEN_GATE_ENZYMES, METHODS, productPlasmid,
} from '../cloning.js';
import { drawMap } from '../draw.js';
import { fromDocument, makePlasmid } from '../model.js';
import { $, bind, button, rowActions, withStatus } from '../ui.js';
import { readPlasmidFile } from './files.js';

function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

function productMap(product) {
  return drawMap({
    plasmid: product,
    shape: product.topology === 'linear' ? 'linear' : 'circular',
    tracks: { features: true },
    trackList: [],
    analyses: {},
    enzymeFilter: [],
    selection: null,
  });
}

export function mountCloning(session) {
  const { api, store } = session;
  const dialog = $('#cloning-dialog');
  const plan = { fragments: [], answer: null, products: [] };

  const method = () => $('#cloning-method').value;

  function forgetProduct() {
    plan.answer = null;
    plan.products = [];
    $('#cloning-result').hidden = true;
    $('#cloning-open').disabled = true;
  }

  function showMethodOptions() {
    dialog.dataset.method = method();
  }

  function fragmentRow(fragment, index) {
    const enzymes = element('input', {
      value: fragment.enzymes.join(', '), placeholder: 'EcoRI, HindIII', className: 'cloning-enzymes',
      title: 'One or two enzymes that cut this fragment',
    });
    enzymes.addEventListener('change', () => { fragment.enzymes = enzymeNames(enzymes.value); forgetProduct(); });
    const keep = element('input', {
      type: 'number', min: 1, value: fragment.keep ?? '', placeholder: 'auto', className: 'cloning-keep',
      title: 'The piece to keep, counted from the start of the fragment; empty keeps the largest between two cuts',
    });
    keep.addEventListener('change', () => { fragment.keep = keep.value ? Number(keep.value) : null; forgetProduct(); });
    const move = (step) => {
      const target = index + step;
      if (target < 0 || target >= plan.fragments.length) return;
      [plan.fragments[index], plan.fragments[target]] = [plan.fragments[target], plan.fragments[index]];
      renderFragments();
    };
    const remove = () => { plan.fragments.splice(index, 1); renderFragments(); };
    const cells = [
      String(index + 1), fragment.name, `${fragment.sequence.length} bp`, fragment.circular ? 'circular' : 'linear',
      fragment.source, enzymes, keep,
      rowActions(button('↑', () => move(-1), 'Earlier in the plan'), button('↓', () => move(1), 'Later in the plan'),
        button('Remove', remove)),
    ];
    const row = element('tr');
    cells.forEach((content, column) => {
      const td = element('td');
      if (column === 5 || column === 6) td.className = 'restriction-only';
      td.append(content);
      row.append(td);
    });
    return row;
  }

  function renderFragments() {
    forgetProduct();
    $('#cloning-fragments tbody').replaceChildren(...plan.fragments.map(fragmentRow));
    $('#cloning-preview').disabled = plan.fragments.length === 0;
    $('#cloning-name').value = defaultProductName(plan.fragments);
  }

  function addFragment(plasmid, source) {
    if (!plasmid.sequence) throw new Error('That map holds no sequence');
    plan.fragments.push(fragmentFromPlasmid(plasmid, source));
    renderFragments();
    return `Added ${plasmid.name} (${plasmid.sequence.length} bp)`;
  }

  function renderProduct(index) {
    const product = plan.products[index];
    const answer = index === 0 ? plan.answer : plan.answer.products[index];
    $('#cloning-plan tbody').replaceChildren(...answer.plan.map((piece) => element('tr', {},
      element('td', { textContent: piece.name }),
      element('td', { textContent: String(piece.piece) }),
      element('td', { textContent: `${piece.start}..${piece.end} (${piece.length} bp)` }),
      element('td', { textContent: piece.orientation === '-' ? 'reverse' : 'forward' }),
      element('td', { textContent: describeEnd(piece.left) }),
      element('td', { textContent: describeEnd(piece.right) }))));
    $('#cloning-junctions').replaceChildren(...answer.junctions.map((junction) => element('li', { textContent: describeJunction(junction) })));
    $('#cloning-product-map').innerHTML = productMap(product);
    const features = product.features.length;
    $('#cloning-summary').textContent = `${product.sequence.length} bp, ${product.topology}, ${features} ${features === 1 ? 'feature' : 'features'}`;
  }

  async function preview() {
    forgetProduct();
    const options = {
      enzyme: $('#cloning-enzyme').value.trim(),
      minOverlap: $('#cloning-min-overlap').value,
      maxOverlap: $('#cloning-max-overlap').value,
      circularProduct: $('#cloning-circular').checked,
      annotateJunctions: $('#cloning-annotate').checked,
    };
    const answer = await api.assemble(assembleRequest(method(), plan.fragments, options));
    plan.answer = answer;
    const answers = answer.products ?? [answer];
    plan.products = answers.map((one) => productPlasmid({ ...one, history: answer.history }, plan.fragments, $('#cloning-name').value));
    const choice = $('#cloning-orientation');
    choice.replaceChildren(...answers.map((one, index) => element('option', {
      value: String(index),
      textContent: one.plan.map((piece) => `${piece.name} ${piece.orientation === '-' ? 'reverse' : 'forward'}`).join(', '),
    })));
    $('#cloning-orientation-choice').hidden = answers.length < 2;
    $('#cloning-warnings').replaceChildren(...answer.warnings.map((text) => element('li', { textContent: text })));
    renderProduct(0);
    $('#cloning-result').hidden = false;
    $('#cloning-open').disabled = false;
    return `Product: ${answer.length} bp`;
  }

  $('#cloning-method').replaceChildren(...METHODS.map(({ id, label }) => element('option', { value: id, textContent: label })));
  $('#cloning-gg-enzymes').replaceChildren(...GOLDEN_GATE_ENZYMES.map((name) => element('option', { value: name })));
  $('#cloning-method').addEventListener('change', () => { showMethodOptions(); forgetProduct(); });
  for (const selector of ['#cloning-enzyme', '#cloning-min-overlap', '#cloning-max-overlap', '#cloning-circular', '#cloning-annotate']) {
    $(selector).addEventListener('change', forgetProduct);
  }
  $('#cloning-orientation').addEventListener('change', () => renderProduct(Number($('#cloning-orientation').value)));

  $('#cloning-open-dialog').addEventListener('click', async () => {
    showMethodOptions();
    renderFragments();
    dialog.showModal();
    const plasmids = await api.searchPlasmids().catch(() => []);
    $('#cloning-library').replaceChildren(element('option', { value: '', textContent: 'from the library…' }),
      ...plasmids.map((item) => element('option', { value: String(item.id), textContent: `${item.name} (${item.sequence_length} bp)` })));
    const pcr = store.state.pcrProducts ?? [];
    $('#cloning-pcr').hidden = pcr.length === 0;
    $('#cloning-pcr').replaceChildren(element('option', { value: '', textContent: 'PCR product…' }),
      ...pcr.map((product, index) => element('option', { value: String(index), textContent: product.name })));
  });
  bind('#cloning-add-open', '#cloning-status', 'Adding the open map', async () => addFragment(session.plasmid(), 'open map'));
  $('#cloning-library').addEventListener('change', () => {
    const id = $('#cloning-library').value;
    if (!id) return;
    withStatus('#cloning-status', 'Opening from the library', async () => {
      const document = await api.openPlasmid(id);
      $('#cloning-library').value = '';
      return addFragment(fromDocument(document), 'library');
    });
  });
  $('#cloning-pcr').addEventListener('change', () => {
    const product = (store.state.pcrProducts ?? [])[Number($('#cloning-pcr').value)];
    $('#cloning-pcr').value = '';
    if (product) {
      withStatus('#cloning-status', 'Adding the PCR product', async () => addFragment(
        makePlasmid({ ...product, topology: 'linear' }), 'PCR product'));
    }
  });
  $('#cloning-add-file').addEventListener('change', (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    withStatus('#cloning-status', 'Reading the files', async () => {
      const added = [];
      for (const file of files) added.push(addFragment((await readPlasmidFile(api, file)).plasmid, file.name));
      return added.join('; ');
    });
  });
  bind('#cloning-preview', '#cloning-status', 'Assembling', preview);
  $('#cloning-clear').addEventListener('click', () => {
    plan.fragments = [];
    renderFragments();
    $('#cloning-status').textContent = '';
  });
  $('#cloning-name').addEventListener('change', () => {
    if (!plan.products.length) return;
    plan.products = plan.products.map((product) => ({ ...product, name: $('#cloning-name').value || product.name }));
    renderProduct(Number($('#cloning-orientation').value) || 0);
  });
  $('#cloning-open').addEventListener('click', () => {
    const product = plan.products[Number($('#cloning-orientation').value) || 0];
    if (!product) return;
    plan.fragments = [];  // the plan is done; the next one starts afresh
    dialog.close();
    $('#file-status').className = 'status ok';
    $('#file-status').textContent = session.loadPlasmid(product);
  });
}
