import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  deleteBases, fromDocument, History, insertBases, makePlasmid, replaceBases, rotate, toDocument,
} from '../../src/model.js';

// 20 bases; a feature at 5..10 and one across the origin at 18..3.
const base = () => makePlasmid({
  name: 'p', sequence: 'AAAACCCCCCGGGGGTTTTT',
  features: [{ name: 'f', start: 5, end: 10, strand: '+' }, { name: 'wrap', start: 18, end: 3, strand: '-' }],
});
const spans = (plasmid) => plasmid.features.map((f) => [f.name, f.start, f.end]);

describe('insertBases', () => {
  const cases = [
    ['before the feature', 2, [['f', 7, 12], ['wrap', 20, 5]]],
    ['right before its first base', 4, [['f', 7, 12], ['wrap', 20, 3]]],
    ['inside it', 6, [['f', 5, 12], ['wrap', 20, 3]]],
    ['right after its last base', 10, [['f', 5, 10], ['wrap', 20, 3]]],
    ['at the origin, inside the wrapping feature', 0, [['f', 7, 12], ['wrap', 20, 5]]],
    ['at the end, inside the wrapping feature', 20, [['f', 5, 10], ['wrap', 18, 3]]],
  ];
  for (const [where, gap, expected] of cases) {
    it(`moves features for an insertion ${where}`, () => {
      const after = insertBases(base(), gap, 'gg');
      assert.equal(after.sequence.length, 22);
      assert.equal(after.sequence.slice(gap, gap + 2), 'GG');
      assert.deepEqual(spans(after), expected);
    });
  }
  it('refuses a gap outside the sequence', () => {
    assert.throws(() => insertBases(base(), 21, 'A'), RangeError);
  });
});

describe('deleteBases', () => {
  const cases = [
    ['before the feature', 1, 2, [['f', 3, 8], ['wrap', 16, 1]]],
    ['over its start', 4, 6, [['f', 4, 7], ['wrap', 15, 3]]],
    ['over its end', 9, 12, [['f', 5, 8], ['wrap', 14, 3]]],
    ['the whole feature', 5, 10, [['wrap', 12, 3]]],
    ['inside the feature', 6, 7, [['f', 5, 8], ['wrap', 16, 3]]],
    ['the head of the wrapping feature', 1, 3, [['f', 2, 7], ['wrap', 15, 17]]],
    ['the tail of the wrapping feature', 18, 20, [['f', 5, 10], ['wrap', 1, 3]]],
  ];
  for (const [what, from, to, expected] of cases) {
    it(`shortens or drops features when deleting ${what}`, () => {
      const after = deleteBases(base(), from, to);
      assert.equal(after.sequence.length, 20 - (to - from + 1));
      assert.deepEqual(spans(after), expected);
    });
  }
});

describe('replaceBases', () => {
  it('keeps every feature in place for a replacement of the same length', () => {
    const after = replaceBases(base(), 5, 10, 'tttttt');
    assert.equal(after.sequence.slice(4, 10), 'TTTTTT');
    assert.deepEqual(spans(after), spans(base()));
  });
  it('moves the features after a longer replacement', () => {
    const after = replaceBases(base(), 1, 2, 'CCCC');
    assert.equal(after.sequence, 'CCCCAACCCCCCGGGGGTTTTT');
    assert.deepEqual(spans(after), [['f', 7, 12], ['wrap', 20, 5]]);
  });
});

describe('History', () => {
  it('undoes and redoes edits and forgets the redo branch on a new edit', () => {
    const history = new History(base());
    history.apply(insertBases(history.current, 0, 'A'));
    history.apply(deleteBases(history.current, 1, 5));
    assert.equal(history.current.sequence.length, 16);
    assert.equal(history.undo().sequence.length, 21);
    assert.equal(history.undo().sequence, base().sequence);
    assert.equal(history.canUndo, false);
    assert.equal(history.redo().sequence.length, 21);
    history.apply(insertBases(history.current, 0, 'CC'));
    assert.equal(history.canRedo, false);
    assert.equal(history.undo().sequence.length, 21);
  });
});

it('History.amend folds an edit into the latest step', () => {
  const history = new History(base());
  history.apply(insertBases(history.current, 0, 'A'));
  history.amend(insertBases(history.current, 1, 'C'));
  assert.equal(history.current.sequence.slice(0, 2), 'AC');
  assert.equal(history.undo().sequence, base().sequence);
  assert.equal(history.canUndo, false);
});

describe('plasmid documents', () => {
  it('round-trips name, topology, sequence and features', () => {
    const document = toDocument(base());
    assert.ok(document.tavrel);
    assert.deepEqual(document.plasmid, { name: 'p', description: '', sequenceLength: 20, topology: 'circular' });
    assert.deepEqual(fromDocument(JSON.parse(JSON.stringify(document))), base());
  });
  it('reads a hand-made document with the sequence in pieces and no features', () => {
    const plasmid = fromDocument({ plasmid: { name: 'x', topology: 'linear' }, sequence: ['acg t', 'gg'] });
    assert.equal(plasmid.sequence, 'ACGTGG');
    assert.equal(plasmid.topology, 'linear');
    assert.deepEqual(plasmid.features, []);
  });
  it('drops stored features whose positions lie outside the sequence', () => {
    const plasmid = fromDocument({ tavrel: 1, sequence: 'ACGT', features: [{ name: 'bad', start: 2, end: 9 }] });
    assert.deepEqual(plasmid.features, []);
  });
});

it('rotate moves the origin and lets features cross it', () => {
  const after = rotate(base(), 8);
  assert.equal(after.sequence, 'CCCGGGGGTTTTTAAAACCC');
  assert.deepEqual(spans(after), [['f', 18, 3], ['wrap', 11, 16]]);
});
