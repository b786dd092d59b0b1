import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { cleanPaste, copyText, frameName } from '../../src/clipboard.js';

describe('copyText', () => {
  const stretch = { name: 'pBAD30 test', bases: 'ATGAAACGT', range: { start: 11, end: 19 } };
  it('gives the sequence, its reverse complement, FASTA and a translation of the chosen frame', async () => {
    assert.equal(await copyText('sequence', stretch), 'ATGAAACGT');
    assert.equal(await copyText('reverse-complement', stretch), 'ACGTTTCAT');
    assert.equal(await copyText('fasta', stretch), '>pBAD30_test 11..19 (9 bp)\nATGAAACGT\n');
    const asked = [];
    const translate = async (text, frame) => { asked.push([text, frame]); return 'MKR'; };
    assert.equal(await copyText('translation', { ...stretch, frame: 4, translate }), 'MKR');
    assert.deepEqual(asked, [['ATGAAACGT', 4]]);
    await assert.rejects(copyText('translation', { ...stretch, bases: 'AT', translate }), /at least one codon/);
  });

  it('wraps FASTA at 70 bases', async () => {
    const text = await copyText('fasta', { name: 'p', bases: 'A'.repeat(150) });
    assert.deepEqual(text.split('\n').map((line) => line.length), [11, 70, 70, 10, 0]);
  });
});

describe('cleanPaste', () => {
  it('keeps IUPAC bases and notes what else was left out', () => {
    assert.deepEqual(cleanPaste('acgt\nNN'), { bases: 'ACGTNN', note: '' });
    const pasted = cleanPaste('>seq1 test\n1 acgtx ACG*\n61 TT-');
    assert.equal(pasted.bases, 'ACGTACGTT');
    assert.equal(pasted.note, 'left out 1 header line and 3 characters that are no bases (“x” “*” “-”)');
  });
});

describe('frameName', () => {
  it('numbers frames +1..+3 and −1..−3 as the Translate menu does', () => {
    assert.deepEqual([['+', 0], ['+', 2], ['-', 0], ['-', 1]].map(([s, f]) => frameName(s, f)), ['+1', '+3', '−1', '−2']);
  });
});
