// Open reading frames: counted on the IUPAC letters, folded round the circle
// with the nested ORFs that the doubled text reports dropped.

import { roomFor } from '../analysis.js';
import { frameName } from '../clipboard.js';
import { addFeature } from '../model.js';
import { dropNestedOrfs, extendedQuery, foldHits } from '../origin.js';
import { button, tableRow } from '../ui.js';

export async function findOrfs(api, plasmid, minLength) {
  const sequence = plasmid.sequence.replace(/U/g, 'T');
  if (!sequence) return [];
  const circular = plasmid.topology === 'circular';
  const orfs = await api.detectOrfs(extendedQuery(sequence, circular, roomFor(sequence)), minLength);
  if (!circular) return orfs;
  // An ORF longer than the circle would read its own bases twice.
  const onCircle = orfs.filter((orf) => orf.length <= sequence.length);
  const length = sequence.length;
  // The frames counted on the longer text are those of the map itself again:
  // "+" from the first base, "-" from the last.
  return dropNestedOrfs(foldHits(onCircle, length, { identity: ['start', 'end', 'strand'] }))
    .map((orf) => ({ ...orf, frame: orf.strand === '-' ? (length - orf.end) % 3 : (orf.start - 1) % 3 }));
}

export const orfsTrack = {
  id: 'orfs',
  label: 'ORFs',
  stateKey: 'orfs',
  status: '#orfs-status',
  fetch: (api, plasmid, { minLength }) => findOrfs(api, plasmid, minLength),
  summary: (orfs) => `${orfs.length} ORFs`,
  map: { style: 'arcs', side: 'inner', color: '#b58900', labelPriority: 4 },
  describe: (orf) => `ORF ${orf.start}..${orf.end} ${orf.strand} frame ${frameName(orf.strand, orf.frame)}, ${orf.length} bp, ${Math.floor(orf.length / 3) - 1} aa`,
  table: {
    selector: '#orf-table',
    row: (orf, { select, applyEdit }) => {
      const asFeature = button('As feature', () => applyEdit((p) => addFeature(p, {
        name: `ORF ${orf.start}-${orf.end}`, start: orf.start, end: orf.end, strand: orf.strand, type: 'CDS',
      })), 'Add this ORF to the map as a CDS feature');
      const row = tableRow([orf.start, orf.end, orf.strand, frameName(orf.strand, orf.frame), orf.length, asFeature],
        { select, start: orf.start, end: orf.end });
      row.title = orf.translation;
      return row;
    },
  },
};
