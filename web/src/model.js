// The plasmid being edited: sequence, topology and features, the edits that
// keep feature positions in step with the sequence, undo and redo, and the
// plasmid document that the library stores.
//
// Positions are 1-based and inclusive. A feature with start > end runs across
// the origin of a circular map (start..length, then 1..end).

import { storedAlignments } from './reads.js';
import { cleanSequence } from './sequence.js';
import { deleteFromFeature, insertIntoFeature, normaliseFeature as normaliseFeatureForm, rotateFeature } from './feature_model.js';

export const DOCUMENT_VERSION = '0.9';
const HISTORY_LIMIT = 200;

export function makePlasmid({ name = 'Untitled', description = '', sequence = '', topology = 'circular',
  features = [], history, alignments = [] } = {}) {
  const cleaned = cleanSequence(sequence);
  return {
    name: String(name || 'Untitled'),
    description: String(description ?? ''),
    sequence: cleaned,
    topology: topology === 'linear' ? 'linear' : 'circular',
    features: features.map((feature, index) => normaliseFeature(feature, index, cleaned.length))
      .filter(Boolean),
    // How the map was made: [{method, fragments, enzymes, date, note?}], oldest first.
    ...(Array.isArray(history) && history.length && { history: structuredClone(history) }),
    // Sequenced reads the aligner handed back, placed on the map (reads.js).
    alignments: storedAlignments(alignments),
  };
}

// A feature as the editor keeps it (segments, qualifiers and all); null for one
// whose positions are unusable.
export function normaliseFeature(feature, index, length) {
  return normaliseFeatureForm(feature, index, length);
}

export function insertBases(plasmid, gap, bases) {
  const text = cleanSequence(bases);
  if (!text) return plasmid;
  if (gap < 0 || gap > plasmid.sequence.length) throw new RangeError('Insertion point outside the sequence');
  const sequence = plasmid.sequence.slice(0, gap) + text + plasmid.sequence.slice(gap);
  const features = plasmid.features.map((feature) => insertIntoFeature(feature, gap, text.length));
  return { ...plasmid, sequence, features };
}

// Deletes the bases from..to (1-based, inclusive, from <= to). Features inside
// the stretch are removed; features that overlap it are shortened.
export function deleteBases(plasmid, from, to) {
  const length = plasmid.sequence.length;
  if (from < 1 || to > length || from > to) throw new RangeError('Deletion outside the sequence');
  const sequence = plasmid.sequence.slice(0, from - 1) + plasmid.sequence.slice(to);
  const features = plasmid.features.map((feature) => deleteFromFeature(feature, from, to, length)).filter(Boolean);
  return { ...plasmid, sequence, features };
}

// Replaces from..to with `bases`. A replacement of equal length keeps every
// feature where it is, so a point mutation never drops an annotation.
export function replaceBases(plasmid, from, to, bases) {
  const text = cleanSequence(bases);
  if (text.length === to - from + 1) {
    const sequence = plasmid.sequence.slice(0, from - 1) + text + plasmid.sequence.slice(to);
    return { ...plasmid, sequence };
  }
  return insertBases(deleteBases(plasmid, from, to), from - 1, text);
}

export function addFeature(plasmid, feature) {
  const made = normaliseFeature(feature, plasmid.features.length, plasmid.sequence.length);
  if (!made) throw new RangeError('Feature positions must lie within the sequence');
  return { ...plasmid, features: [...plasmid.features, made] };
}

export function updateFeature(plasmid, index, changes) {
  const current = plasmid.features[index];
  if (!current) throw new RangeError('No such feature');
  // A new start or end of a feature of several segments moves its first segment's
  // start or its last segment's end.
  const segments = current.segments && !changes.segments ? current.segments.map((segment) => ({ ...segment })) : changes.segments;
  if (segments && !changes.segments) {
    if (changes.start !== undefined) segments[0].start = Number(changes.start);
    if (changes.end !== undefined) segments[segments.length - 1].end = Number(changes.end);
  }
  const made = normaliseFeature({ ...current, ...changes, ...(segments && { segments }) }, index, plasmid.sequence.length);
  if (!made) throw new RangeError('Feature positions must lie within the sequence');
  const features = plasmid.features.slice();
  features[index] = made;
  return { ...plasmid, features };
}

export function removeFeature(plasmid, index) {
  return { ...plasmid, features: plasmid.features.filter((_, i) => i !== index) };
}

// Moves the origin so that position `newOrigin` becomes position 1.
export function rotate(plasmid, newOrigin) {
  const length = plasmid.sequence.length;
  const offset = newOrigin - 1;
  const sequence = plasmid.sequence.slice(offset) + plasmid.sequence.slice(0, offset);
  const features = plasmid.features.map((feature) => rotateFeature(feature, newOrigin, length));
  return { ...plasmid, sequence, features };
}

// Undo and redo over whole snapshots: plasmids are small next to the browser's
// memory, and a snapshot can never get out of step with the edit it undoes.
export class History {
  constructor(initial) {
    this.past = [];
    this.future = [];
    this.current = initial;
  }

  apply(next) {
    if (next === this.current) return this.current;
    this.past.push(this.current);
    if (this.past.length > HISTORY_LIMIT) this.past.shift();
    this.future = [];
    this.current = next;
    return next;
  }

  // Folds `next` into the latest step (a run of typed bases is undone at once).
  amend(next) {
    if (!this.past.length) return this.apply(next);
    this.future = [];
    this.current = next;
    return next;
  }

  undo() {
    if (!this.past.length) return this.current;
    this.future.push(this.current);
    this.current = this.past.pop();
    return this.current;
  }

  redo() {
    if (!this.future.length) return this.current;
    this.past.push(this.current);
    this.current = this.future.pop();
    return this.current;
  }

  get canUndo() { return this.past.length > 0; }
  get canRedo() { return this.future.length > 0; }
}

// The plasmid document that the library stores: the service reads the marker,
// the header and the sequence; the features are the editor's own member.
export function toDocument(plasmid) {
  return {
    tavrel: { version: DOCUMENT_VERSION },
    plasmid: {
      name: plasmid.name,
      description: plasmid.description,
      sequenceLength: plasmid.sequence.length,
      topology: plasmid.topology,
    },
    sequence: plasmid.sequence,
    features: plasmid.features.map((feature) => structuredClone(feature)),
    ...(plasmid.genbank && { genbank: structuredClone(plasmid.genbank) }),
    ...(plasmid.history?.length && { history: structuredClone(plasmid.history) }),
    ...(plasmid.alignments?.length && { alignments: structuredClone(plasmid.alignments) }),
  };
}

// Reads a stored document, also one that a user placed in the library folder
// by hand (sequence in pieces, no features, no topology).
export function fromDocument(document) {
  if (!document || typeof document !== 'object' || Array.isArray(document)) {
    throw new TypeError('Not a plasmid document');
  }
  const header = document.plasmid && typeof document.plasmid === 'object' ? document.plasmid : {};
  const sequence = Array.isArray(document.sequence) ? document.sequence.join('') : String(document.sequence ?? '');
  const plasmid = makePlasmid({
    name: header.name || 'Untitled',
    description: header.description || '',
    sequence,
    topology: header.topology,
    features: Array.isArray(document.features) ? document.features : [],
    history: document.history,
    alignments: document.alignments,
  });
  // The GenBank header as read belongs to the editor too.
  if (document.genbank && typeof document.genbank === 'object') plasmid.genbank = document.genbank;
  return plasmid;
}
