// Sequence helpers shared by the model, the analyses and the views.

const COMPLEMENT = {
  A: 'T', T: 'A', U: 'A', G: 'C', C: 'G', R: 'Y', Y: 'R', K: 'M', M: 'K',
  S: 'S', W: 'W', B: 'V', V: 'B', D: 'H', H: 'D', N: 'N',
};

export const FEATURE_PALETTE = ['#87ceeb', '#98fb98', '#ffb6c1', '#daa520',
  '#9370db', '#40e0d0', '#ff7f50', '#6495ed'];

// Keeps the sixteen IUPAC nucleotide letters, upper-cased; everything else
// (digits, white space, FASTA punctuation) is dropped.
export function cleanSequence(text) {
  return String(text ?? '').toUpperCase().replace(/[^ACGTURYKMSWBVDHN]/g, '');
}

export function complementBase(base) {
  return COMPLEMENT[base] ?? base;
}

export function complement(text) {
  let out = '';
  for (const base of text) out += complementBase(base);
  return out;
}

export function reverseComplement(text) {
  let out = '';
  for (let i = text.length - 1; i >= 0; i -= 1) out += complementBase(text[i]);
  return out;
}

// The analyses that count positions on A, C, G and T only drop every other
// letter first; `positions[k]` is the 1-based model position of the k-th kept
// letter, so their answers can be mapped back onto the model's sequence.
export function acgtProjection(sequence) {
  let text = '';
  const positions = [];
  for (let i = 0; i < sequence.length; i += 1) {
    let base = sequence[i];
    if (base === 'U') base = 'T';
    if (base === 'A' || base === 'C' || base === 'G' || base === 'T') {
      text += base;
      positions.push(i + 1);
    }
  }
  return { text, positions };
}

// The bases from 1-based `start` to `end` inclusive; when start > end the
// stretch runs across the origin of a circular sequence.
export function stretch(sequence, start, end) {
  if (start <= end) return sequence.slice(start - 1, end);
  return sequence.slice(start - 1) + sequence.slice(0, end);
}

export function spanLength(start, end, length) {
  return start <= end ? end - start + 1 : length - start + 1 + end;
}
