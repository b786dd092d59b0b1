// Open reading frames: counted on the IUPAC letters, folded round the circle
// with the nested ORFs that the doubled text reports dropped.

import { roomFor } from '../analysis.js';
import { shiftItems } from '../edit_shift.js';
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

// An ORF's frame counts from the first base ("+") or the last ("-"): a "+"
// ORF after the edit, or a "-" ORF before it, is read in another frame when
// the edit's length is not a multiple of three.
export function shiftOrfs(orfs, edit) {
  const turn = (frame) => (((frame + edit.count) % 3) + 3) % 3;
  return shiftItems(orfs, edit, (moved, orf, after) => {
    const reframed = orf.strand === '-' ? !after : after;
    return reframed && orf.frame !== undefined ? { ...moved, frame: orf.strand === '-' ? turn(orf.frame) : (moved.start - 1) % 3 } : moved;
  });
}

export const orfsTrack = {
  id: 'orfs',
  label: 'ORFs',
  stateKey: 'orfs',
  status: '#orfs-status',
  fetch: (api, plasmid, { minLength }) => findOrfs(api, plasmid, minLength),
  summary: (orfs) => `${orfs.length} ORFs`,
  // Until the ORFs are found again, those the edit leaves whole move with it.
  shift: shiftOrfs,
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
