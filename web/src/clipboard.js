// What the editor puts on the clipboard and takes from it: the selection as
// sequence, reverse complement, translation or FASTA, and pasted text cleaned
// to bases with a note of what was left out.

import { cleanSequence, reverseComplement } from './sequence.js';

export const FASTA_LINE = 70;

// Frame names as the Translate menu and the ORF table show them; the index is
// the service's frame number (0-2 forward, 3-5 on the reverse strand).
export const FRAME_NAMES = ['+1', '+2', '+3', '−1', '−2', '−3'];

export function frameName(strand, frame) {
  return FRAME_NAMES[(strand === '-' ? 3 : 0) + (Number(frame) % 3)];
}

export function wrapLines(text, width = FASTA_LINE) {
  const lines = [];
  for (let i = 0; i < text.length; i += width) lines.push(text.slice(i, i + width));
  return lines.join('\n');
}

// A FASTA record of `bases`; the header names the map and the stretch.
export function fastaRecord(name, bases, range) {
  const label = String(name || 'sequence').replace(/\s+/g, '_');
  const where = range ? ` ${range.start}..${range.end}` : '';
  return `>${label}${where} (${bases.length} bp)\n${wrapLines(bases)}\n`;
}

// The clipboard text of a copy. `bases` is the selected stretch on the
// forward strand; `translate(text, frame)` answers the amino acids of one
// frame of `text` (the service's frame translation), used for 'translation'.
export async function copyText(kind, { name, bases, range, frame = 0, translate }) {
  switch (kind) {
    case 'sequence': return bases;
    case 'reverse-complement': return reverseComplement(bases);
    case 'fasta': return fastaRecord(name, bases, range);
    case 'translation': {
      if (bases.length < 3) throw new RangeError('Select at least one codon to translate');
      return translate(bases, frame);
    }
    default: throw new RangeError(`Unknown copy: ${kind}`);
  }
}

// Pasted text as bases: FASTA header lines, white space and digits go
// silently; any other character that is no IUPAC base is counted as dropped.
export function cleanPaste(text) {
  const lines = String(text ?? '').split(/\r\n|\r|\n/);
  const headers = lines.filter((line) => line.trimStart().startsWith('>')).length;
  const body = lines.filter((line) => !line.trimStart().startsWith('>')).join('');
  const bases = cleanSequence(body);
  const dropped = new Map();
  for (const char of body.replace(/[\s\d]/g, '')) {
    if (cleanSequence(char)) continue;
    dropped.set(char, (dropped.get(char) ?? 0) + 1);
  }
  const notes = [];
  if (headers) notes.push(`${headers} header line${headers === 1 ? '' : 's'}`);
  if (dropped.size) {
    const count = [...dropped.values()].reduce((a, b) => a + b, 0);
    const shown = [...dropped.keys()].slice(0, 8).map((c) => `“${c}”`).join(' ');
    notes.push(`${count} character${count === 1 ? '' : 's'} that are no bases (${shown}${dropped.size > 8 ? ' …' : ''})`);
  }
  return { bases, note: notes.length ? `left out ${notes.join(' and ')}` : '' };
}
