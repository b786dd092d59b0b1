// The sequenced reads stored with the map: each read as an arc over the
// stretch it covers, and the differences they show as marks. A read whose
// stretch no longer holds the bases it was aligned to (the sequence was
// edited since) is left off the map.

import { stretch } from '../sequence.js';

// The stored alignments that still fit the map, with their index in the document.
export function currentReads(plasmid) {
  return (plasmid.alignments ?? [])
    .map((alignment, index) => ({ alignment, index }))
    .filter(({ alignment }) => alignment.end <= plasmid.sequence.length && alignment.start <= plasmid.sequence.length
      && stretch(plasmid.sequence, alignment.start, alignment.end) === alignment.aligned1.replace(/-/g, ''));
}

const readName = (alignment) => alignment.read || alignment.name;

export const readsTrack = {
  id: 'reads',
  label: 'sequenced reads',
  stateKey: 'readArcs',
  status: '#reads-status',
  automatic: { label: 'Placing the sequenced reads' },
  fetch: async (api, plasmid) => currentReads(plasmid).map(({ alignment, index }) => ({
    start: alignment.start,
    end: alignment.end,
    strand: alignment.strand === 'antisense' ? '-' : '+',
    name: readName(alignment),
    identity: alignment.identity,
    differences: alignment.differences.length,
    stored: index,
  })),
  summary: (reads) => `${reads.length} sequenced read${reads.length === 1 ? '' : 's'} on the map`,
  map: { style: 'arcs', side: 'outer', color: '#6a1b9a', labelPriority: 3, label: (read) => read.name },
  describe: (read) => `Read ${read.name} ${read.start}..${read.end} ${read.strand}, ${read.identity}% identity, ${read.differences} difference${read.differences === 1 ? '' : 's'}`,
};

export const readDifferencesTrack = {
  id: 'readDifferences',
  label: 'read differences',
  stateKey: 'readDifferences',
  status: '#read-differences-status',
  automatic: { label: 'Marking the read differences' },
  fetch: async (api, plasmid) => currentReads(plasmid).flatMap(({ alignment }) => alignment.differences.map((difference) => ({
    cutPos: difference.position,
    start: difference.position,
    end: difference.position,
    strand: '+',
    name: `${difference.reference || '-'}>${difference.read || '-'}`,
    kind: difference.kind,
    read: readName(alignment),
  }))),
  summary: (differences) => `${differences.length} difference${differences.length === 1 ? '' : 's'} marked`,
  map: { style: 'cuts', labelPriority: 2 },
  describe: (difference) => `${difference.kind} ${difference.name} at ${difference.cutPos} in ${difference.read}`,
};
