// The Features tab: the map's features in a table, feature detection against
// the feature library, and the form that adds or changes one feature.

import { findFeatures } from '../analysis.js';
import { newDetectedFeatures } from '../annotation.js';
import { deferredAfterEdits } from '../edit_redraw.js';
import { addFeature, removeFeature, updateFeature } from '../model.js';
import { renderTable } from '../views/table.js';
import { $, bind, button, rowActions, showStatus, swatch, tableRow } from '../ui.js';

// Adds the detected features that the map does not hold yet, under any name,
// the best of several hits on one span; says how many.
export async function detectFeatures(session) {
  session.requireSequence();
  const asked = session.plasmid();
  const found = await findFeatures(session.api, asked);
  session.stillCurrent(asked);
  const current = session.plasmid();
  const { fresh, known } = newDetectedFeatures(current.features, found,
    { length: current.sequence.length, circular: current.topology === 'circular' });
  if (fresh.length) {
    session.applyEdit((p) => fresh.reduce((acc, feature) => addFeature(acc, { ...feature, type: feature.type ?? 'misc_feature' }), p),
      { keepAnalyses: true });
  }
  return `${found.length} features found, ${fresh.length} new, ${known} already on the map`;
}

function openForm(session, index) {
  const form = $('#feature-form');
  const plasmid = session.plasmid();
  const feature = index === null ? null : plasmid.features[index];
  const range = session.selectionRange();
  session.state.editingFeature = index;
  form.hidden = false;
  form.elements.name.value = feature?.name ?? 'new feature';
  form.elements.start.value = feature?.start ?? range?.start ?? 1;
  form.elements.end.value = feature?.end ?? range?.end ?? Math.min(plasmid.sequence.length, 100);
  form.elements.strand.value = feature?.strand ?? '+';
  form.elements.type.value = feature?.type ?? 'misc_feature';
  form.elements.color.value = /^#[0-9a-f]{6}$/i.test(feature?.color ?? '') ? feature.color : '#87ceeb';
  form.elements.name.focus();
}

function submitForm(session, event) {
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
  const index = session.state.editingFeature;
  try {
    const before = session.plasmid();
    if (before.topology === 'linear' && values.start > values.end) {
      throw new RangeError('On a linear map a feature cannot start after its end');
    }
    const after = index === null ? addFeature(before, values) : updateFeature(before, index, values);
    session.state.history.apply(after);
    form.hidden = true;
    session.state.editingFeature = null;
    showStatus('#features-status', 'status ok', index === null ? `Added ${values.name}` : `Changed ${values.name}`);
    session.store.set({ history: session.state.history });
  } catch (error) {
    showStatus('#features-status', 'status error', error.message);
  }
}

export function mountFeatures(session) {
  const { store } = session;
  const featureRow = (feature, index) => {
    const actions = rowActions(
      button('Edit', () => openForm(session, index)),
      button('Delete', () => session.applyEdit((p) => removeFeature(p, index))),
    );
    const row = tableRow([swatch(feature.color), feature.name, feature.start, feature.end, feature.strand, actions],
      { select: session.select, start: feature.start, end: feature.end });
    row.dataset.index = index;
    return row;
  };
  const table = deferredAfterEdits(session, () => renderTable($('#feature-table tbody'), session.plasmid().features, featureRow));
  store.subscribe(['history'], table.onChange);
  store.subscribe(['highlightedFeature'], ({ highlightedFeature }) => {
    for (const row of document.querySelectorAll('#feature-table tbody tr')) {
      row.classList.toggle('selected', Number(row.dataset.index) === highlightedFeature);
    }
  });
  bind('#detect-features', '#features-status', 'Detecting features', () => detectFeatures(session));
  $('#feature-from-selection').addEventListener('click', () => openForm(session, null));
  $('#feature-form').addEventListener('submit', (event) => submitForm(session, event));
  $('#feature-cancel').addEventListener('click', () => { $('#feature-form').hidden = true; });
}
