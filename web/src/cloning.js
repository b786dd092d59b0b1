// Cloning plans without the page: fragments taken from maps, the request that
// POST /api/assemble reads, and the product opened as a new map that records
// how it was made in its `history`.

import { makePlasmid } from './model.js';

export const METHODS = [
  { id: 'restriction', label: 'Restriction and ligation' },
  { id: 'gibson', label: 'Gibson / HiFi assembly' },
  { id: 'golden_gate', label: 'Golden Gate' },
];

export const GOLDEN_GATE_ENZYMES = ['BsaI', 'BsmBI', 'BbsI', 'SapI', 'Esp3I', 'PaqCI'];

export const methodLabel = (id) => METHODS.find((method) => method.id === id)?.label ?? id;

// A fragment of the plan, taken from a map in the editor's form. `source`
// says where it came from ("open map", "library", a file name).
export function fragmentFromPlasmid(plasmid, source) {
  return {
    name: plasmid.name || 'Untitled',
    sequence: plasmid.sequence,
    circular: plasmid.topology === 'circular',
    features: plasmid.features ?? [],
    history: Array.isArray(plasmid.history) ? plasmid.history : [],
    source,
    enzymes: [],
    keep: null,
  };
}

// "EcoRI, HindIII" or "EcoRI HindIII" as names.
export function enzymeNames(text) {
  return String(text ?? '').split(/[\s,;+]+/).map((name) => name.trim()).filter(Boolean);
}

// The body of POST /api/assemble. Only what the method reads is sent.
export function assembleRequest(method, fragments, options = {}) {
  const body = {
    method,
    fragments: fragments.map((fragment) => {
      const posted = {
        name: fragment.name,
        sequence: fragment.sequence,
        circular: fragment.circular,
        features: fragment.features,
      };
      if (method === 'restriction') {
        posted.enzymes = fragment.enzymes;
        if (fragment.keep) posted.keep = fragment.keep;
      }
      return posted;
    }),
    annotate_junctions: Boolean(options.annotateJunctions),
  };
  if (method === 'golden_gate') body.enzyme = options.enzyme || 'BsaI';
  if (method === 'gibson') {
    body.min_overlap = Number(options.minOverlap ?? 15);
    body.max_overlap = Number(options.maxOverlap ?? 80);
  }
  if (method !== 'golden_gate') body.circular_product = options.circularProduct !== false;
  return body;
}

export function defaultProductName(fragments) {
  return fragments.map((fragment) => fragment.name).join('-') || 'Product';
}

// The product as a new map. Its history is the first fragment's (the vector
// it was built in) followed by this step, so a map made in several rounds
// keeps every round.
export function productPlasmid(answer, fragments, name) {
  const step = { ...answer.history };
  return makePlasmid({
    name: name || defaultProductName(fragments),
    description: `${methodLabel(step.method)} of ${fragments.map((fragment) => fragment.name).join(' + ')}`,
    sequence: answer.sequence,
    topology: answer.circular ? 'circular' : 'linear',
    features: answer.features,
    history: [...(fragments[0]?.history ?? []), step],
  });
}

// One line per end for the plan table: "EcoRI 5' AATT", "blunt", "uncut".
export function describeEnd(end) {
  if (!end || end.kind === 'uncut') return 'uncut';
  const kind = end.kind === 'blunt' ? 'blunt' : `${end.kind.startsWith('5') ? "5'" : "3'"} ${end.overhang}`;
  return end.enzyme ? `${end.enzyme} ${kind}` : kind;
}

export function describeJunction(junction) {
  const what = junction.kind === 'overlap' ? `${junction.length} bp overlap` : junction.kind;
  const enzymes = junction.enzymes?.length ? ` (${[...new Set(junction.enzymes)].join('/')})` : '';
  return `${junction.left} → ${junction.right}: ${what}${junction.sequence ? ` ${junction.sequence}` : ''}${enzymes} at ${junction.position}`;
}

// A history step as the History panel and the GenBank comment show it.
export function describeStep(step) {
  const fragments = (step.fragments ?? []).join(' + ');
  const enzymes = step.enzymes?.length ? ` with ${step.enzymes.join(', ')}` : '';
  const note = step.note ? `: ${step.note}` : '';
  return `${methodLabel(step.method)} of ${fragments}${enzymes}${note}`;
}
