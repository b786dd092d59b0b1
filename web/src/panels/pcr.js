// The PCR tab: a primer checked as it is typed (Tm, GC%, structures,
// warnings), primer pairs designed for the selection, and PCR simulated with
// two primers from the collection or typed, the product opened as a new map.

import { FormatError } from '../formats.js';
import { makePlasmid } from '../model.js';
import { productPlasmid } from '../pcr-product.js';
import { designedPairItems, pcrSiteItem } from '../primer-sites.js';
import { renderTable } from '../views/table.js';
import { $, bind, button, rowActions, tableRow, withStatus } from '../ui.js';

const CHECK_DELAY_MS = 250;
const MIN_CHECKED_LENGTH = 6;

const fixed = (value, digits = 1) => Number(value).toFixed(digits);
const degrees = (value) => `${fixed(value)} °C`;

// The next name after `name` by the collection's rule: letters, then the number plus one.
export function nextPrimerName(name) {
  const match = /^([A-Za-z]+)(\d+)$/.exec(name);
  if (!match) return name;
  return match[1] + (BigInt(match[2]) + 1n).toString();
}

function structureText(structure) {
  if (structure === null) return 'none';
  return `ΔG ${fixed(structure.dg, 2)} kcal/mol, Tm ${degrees(structure.tm)}`;
}

function renderCheck(target, answer) {
  const facts = [
    ['Tm', degrees(answer.tm)],
    ['GC', `${fixed(answer.gc_percent)} %`],
    ['Length', `${answer.length} nt`],
    ['Hairpin', structureText(answer.hairpin)],
    ['Self-dimer', structureText(answer.self_dimer)],
    ["3′ end ΔG", `${fixed(answer.three_prime_stability, 2)} kcal/mol`],
  ];
  const list = document.createElement('dl');
  for (const [term, value] of facts) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    dd.dataset.fact = term;
    list.append(dt, dd);
  }
  const warnings = document.createElement('ul');
  warnings.className = 'warnings';
  for (const warning of answer.warnings) {
    const li = document.createElement('li');
    li.textContent = warning;
    warnings.append(li);
  }
  target.replaceChildren(list, warnings);
}

// Only the settings the user filled in are sent; the service has the defaults.
function designSettings() {
  const settings = {};
  for (const input of document.querySelectorAll('#design-settings input[data-setting]')) {
    if (input.value.trim() !== '') settings[input.dataset.setting] = Number(input.value);
  }
  return settings;
}

export function mountPcr(session) {
  const { api, store } = session;
  let checkTimer = null;
  let checkRun = 0;
  let suggestedName = '';
  // The map that a product was opened from, so that the user can go back to it.
  let templateBeforeProduct = null;
  store.set({ designedPairs: [], pcrResult: null });

  // ---- primer check as the user types ---------------------------------------

  async function checkPrimer() {
    const run = ++checkRun;
    const typed = $('#check-primer').value;
    const bases = typed.replace(/\s/g, '');
    const target = $('#check-primer-result');
    if (bases.length < MIN_CHECKED_LENGTH) {
      target.replaceChildren();
      $('#check-primer-status').className = 'status';
      $('#check-primer-status').textContent = bases ? `Type at least ${MIN_CHECKED_LENGTH} bases` : '';
      return;
    }
    await withStatus('#check-primer-status', 'Checking', async () => {
      const answer = await api.analyzePrimer({ sequence: typed });
      if (run !== checkRun) return undefined;
      renderCheck(target, answer);
      return answer.warnings.length ? `${answer.warnings.length} warnings` : 'No warnings';
    });
  }
  $('#check-primer').addEventListener('input', () => {
    clearTimeout(checkTimer);
    // The shown values belong to the text before this change until the answer comes.
    $('#check-primer-status').className = 'status busy';
    $('#check-primer-status').textContent = 'Checking…';
    checkTimer = setTimeout(checkPrimer, CHECK_DELAY_MS);
  });

  // ---- design for the selection ---------------------------------------------

  async function refreshSuggestion() {
    try {
      suggestedName = await api.suggestPrimerName();
    } catch {
      suggestedName = '';
    }
  }

  function showPair(pair, names) {
    store.set({ primerSites: designedPairItems(pair, names) });
    session.select({ start: pair.left.start, end: pair.right.end }, { scroll: true });
  }

  async function addPair(pair, names) {
    await api.addPrimer({ name: names[0], sequence: pair.left.sequence, description: 'designed, left' });
    await api.addPrimer({ name: names[1], sequence: pair.right.sequence, description: 'designed, right' });
    await refreshSuggestion();
    store.set({ designedPairs: [...store.state.designedPairs], primers: await api.listPrimers('') });
    return `Added ${names[0]} and ${names[1]} to the primer collection`;
  }

  store.subscribe(['designedPairs'], ({ designedPairs }) => {
    const names = suggestedName ? [suggestedName, nextPrimerName(suggestedName)] : ['', ''];
    renderTable($('#design-table tbody'), designedPairs, (pair, index) => {
      const add = button(names[0] ? `Add as ${names[0]}, ${names[1]}` : 'Add to primer collection',
        () => withStatus('#design-status', 'Adding primers', () => addPair(pair, names)),
        'Add to primer collection under the names shown');
      const row = tableRow([
        index + 1,
        `${pair.left.sequence}\n${pair.right.sequence}`,
        `${fixed(pair.left.tm)} / ${fixed(pair.right.tm)}`,
        `${fixed(pair.left.gc_percent)} / ${fixed(pair.right.gc_percent)}`,
        pair.product_size,
        fixed(pair.penalty, 3),
        rowActions(add),
      ]);
      row.querySelector('td:nth-child(2)').className = 'mono pair';
      row.classList.add('clickable');
      row.addEventListener('click', () => showPair(pair, [`${index + 1} left`, `${index + 1} right`]));
      return row;
    });
  });

  bind('#design-primers', '#design-status', 'Designing primers', async () => {
    session.requireSequence();
    const range = session.selectionRange();
    if (!range) throw new FormatError('Select the region to amplify first');
    const asked = session.plasmid();
    const answer = await api.designPrimers({
      sequence: asked.sequence,
      circular: asked.topology === 'circular',
      target_start: range.start,
      target_end: range.end,
      ...designSettings(),
    });
    session.stillCurrent(asked);
    await refreshSuggestion();
    store.set({ designedPairs: answer.pairs, designExplanation: answer.explanation ?? '' });
    $('#design-explanation').textContent = answer.explanation ?? '';
    if (!answer.pairs.length) return 'No pair found: see why below';
    showPair(answer.pairs[0], ['1 left', '1 right']);
    return `${answer.pairs.length} pairs`;
  });

  // ---- PCR -------------------------------------------------------------------

  async function collection() {
    if (!store.state.primers.length) store.set({ primers: await api.listPrimers('') });
    return store.state.primers;
  }

  // A primer typed, or named from the collection.
  async function resolvePrimer(input, role) {
    const typed = input.value.trim();
    if (!typed) throw new FormatError(`Give the ${role} primer`);
    const byName = (await collection()).find((primer) => primer.name.toLowerCase() === typed.replace(/-/g, '').toLowerCase());
    return byName ? { name: byName.name, sequence: byName.sequence } : { name: `${role} primer`, sequence: typed };
  }

  function openProduct(product, primers) {
    const template = session.plasmid();
    templateBeforeProduct = template;
    const made = makePlasmid(productPlasmid(template, product, { forward: primers.forward.name, reverse: primers.reverse.name }));
    const message = session.loadPlasmid(made);
    $('#pcr-back').hidden = false;
    $('#pcr-back').textContent = `Back to ${template.name}`;
    return message;
  }

  store.subscribe(['pcrResult'], ({ pcrResult }) => {
    const products = pcrResult?.products ?? [];
    renderTable($('#pcr-table tbody'), products, (product) => tableRow([
      `${product.start}..${product.end}`,
      product.length,
      product.strand,
      rowActions(button('Open as new map',
        () => withStatus('#pcr-status', 'Opening the product', async () => openProduct(product, pcrResult.primers)))),
    ], { select: session.select, start: product.start, end: product.end }));
    $('#pcr-warnings').replaceChildren(...(pcrResult?.warnings ?? []).map((warning) => {
      const li = document.createElement('li');
      li.textContent = warning;
      return li;
    }));
  });

  store.subscribe(['tab'], async ({ tab }) => {
    if (tab !== 'pcr') return;
    try {
      const primers = await collection();
      $('#collection-primers').replaceChildren(...primers.map((primer) => Object.assign(
        document.createElement('option'), { value: primer.name, label: primer.sequence })));
    } catch {
      // The collection is a convenience here; typed primers still work.
    }
  });

  bind('#simulate-pcr', '#pcr-status', 'Simulating PCR', async () => {
    session.requireSequence();
    const asked = session.plasmid();
    const primers = {
      forward: await resolvePrimer($('#pcr-forward'), 'forward'),
      reverse: await resolvePrimer($('#pcr-reverse'), 'reverse'),
    };
    const minAnneal = $('#pcr-min-anneal').value.trim();
    const answer = await api.simulatePcr({
      template: asked.sequence,
      circular: asked.topology === 'circular',
      forward: primers.forward.sequence,
      reverse: primers.reverse.sequence,
      ...(minAnneal ? { min_anneal: Number(minAnneal) } : {}),
    });
    session.stillCurrent(asked);
    const cleaned = {
      forward: { ...primers.forward, sequence: primers.forward.sequence.toUpperCase().replace(/\s/g, '').replace(/U/g, 'T') },
      reverse: { ...primers.reverse, sequence: primers.reverse.sequence.toUpperCase().replace(/\s/g, '').replace(/U/g, 'T') },
    };
    store.set({
      pcrResult: { ...answer, primers: cleaned },
      primerSites: answer.sites.map((site) => pcrSiteItem(site, cleaned)),
    });
    const count = answer.products.length;
    return count === 1 ? `1 product of ${answer.products[0].length} bp` : `${count} products`;
  });

  $('#pcr-back').addEventListener('click', () => {
    if (!templateBeforeProduct) return;
    const message = session.loadPlasmid(templateBeforeProduct);
    templateBeforeProduct = null;
    $('#pcr-back').hidden = true;
    $('#pcr-status').className = 'status ok';
    $('#pcr-status').textContent = message;
  });
}
