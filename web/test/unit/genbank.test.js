import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { FormatError, parseSequenceText, plasmidFromSnapgene, REMOTE_NOTE, toGenbank } from '../../src/formats.js';
import { featurePieces } from '../../src/feature_model.js';
import { wrapWords } from '../../src/formats_genbank.js';
import { formatLocation, parseLocation } from '../../src/formats_location.js';
import { deleteBases, insertBases, makePlasmid, rotate, updateFeature } from '../../src/model.js';

const data = (folder, name) => new URL(`../../../tests/data/${folder}/${name}`, import.meta.url);
const genbank = (name) => fs.readFileSync(data('genbank', name), 'utf8');
const record = (location, extra = '', length = 100, topology = 'circular') => `LOCUS       test ${String(length).padStart(19)} bp    DNA     ${topology} SYN 01-JAN-2020
FEATURES             Location/Qualifiers
     CDS             ${location}
                     /gene="x"${extra}
ORIGIN
${'        1 acgtacgtac\n'.repeat(1).replace(/acgtacgtac/, 'a'.repeat(length))}//
`;

describe('GenBank locations', () => {
  it('read into parts in reading order and write back as they were', () => {
    const cases = [
      ['join(1..10,20..30)', [[1, 10, '+'], [20, 30, '+']]],
      ['complement(join(1..10,20..30))', [[20, 30, '-'], [1, 10, '-']]],
      ['join(complement(69611..69724),139856..140650)', [[69611, 69724, '-'], [139856, 140650, '+']]],
      ['order(1436..1459,1619..1621)', [[1436, 1459, '+'], [1619, 1621, '+']]],
      ['<1..>200', [[1, 200, '+']]],
      ['5933^5934', [[5933, 5934, '+']]],
      ['7', [[7, 7, '+']]],
    ];
    for (const [text, parts] of cases) {
      const read = parseLocation(text);
      assert.deepEqual(read.parts.map((p) => [p.start, p.end, p.strand]), parts, text);
      assert.equal(formatLocation(read.parts, read.operator), text);
    }
    const remote = parseLocation('join(153490..154269,AL121804.2:41..610)');
    assert.deepEqual(remote.parts.map((p) => p.remote), [undefined, 'AL121804.2']);
  });
  it('refuse damaged text with the place of the fault', () => {
    for (const text of ['join(1..10,', '1..x', 'complement(5..9', '0..4']) assert.throws(() => parseLocation(text), /character/, text);
  });
});

describe('GenBank import', () => {
  it('draws the trans-spliced rps12 of the chloroplast as its segments, never one span round the origin', () => {
    const { plasmid } = parseSequenceText(genbank('NC_000932.gb'));
    const rps12 = plasmid.features.find((f) => f.type === 'CDS' && f.name === 'rps12');
    assert.equal(rps12.segments.length, 3);
    const pieces = featurePieces(rps12, plasmid.sequence.length);
    assert.ok(pieces.every((piece) => piece.end - piece.start < 1000), JSON.stringify(pieces));
    assert.equal(plasmid.features.filter((f) => f.segments?.length > 1).length, 25);
  });
  it('keeps parts in other records as a note and writes the full location back', () => {
    const { plasmid, notes } = parseSequenceText(genbank('extra_keywords.gb'));
    const gene = plasmid.features.find((f) => f.qualifiers?.some(([k, v]) => k === 'note' && v.startsWith(REMOTE_NOTE)));
    assert.deepEqual([gene.start, gene.end], [153490, 154269]);
    assert.match(notes.join(' '), /parts in other records/);
    assert.match(toGenbank(plasmid), /join\(153490\.\.154269,AL121804\.2:41\.\.610,\n\s+AL121804\.2:672\.\.1487\)/);
  });
  it('reads a file of several records as the one picked, listing all', () => {
    const text = genbank('cor6_6.gb');
    const first = parseSequenceText(text);
    assert.equal(first.records.length, 6);
    assert.match(first.notes.join(' '), /holds 6 records: ATCOR66M/);
    assert.equal(parseSequenceText(text, '', { recordIndex: 5 }).plasmid.name, 'AF297471');
  });
  it('refuses what is not DNA and damaged records, saying what and where', () => {
    const png = fs.readFileSync(new URL('../../../docs/screenshots/map-pBAD30.png', import.meta.url), 'latin1');
    const cut = genbank('NC_005816.gb').slice(0, 20000);
    const refusals = [
      [genbank('protein_refseq.gb'), /^Record NP_034640 is a protein record \(its LOCUS line says aa\)/],
      [genbank('NC_000932-proteins.faa'), /^FASTA record gi\|7525080\|ref\|NP_051037\.1\| \(line 1\) is a protein \(amino-acid\) sequence, not DNA/],
      ['MSIQHFRVALIPFFAAFCLPVFAHPETLVKVKDAEDQLGARVGYIELDLNSGKILESFRPEERFPMMSTFKVLLCGAVLSRIDAG', /^This is a protein \(amino-acid\) sequence, not a DNA sequence/],
      [fs.readFileSync(new URL('../../../README.md', import.meta.url), 'utf8'), /^This is text, not a DNA sequence: \d+ of its \d+ letters are not nucleotide codes/],
      [png, /^This is a PNG image, not a sequence file/],
      [new TextDecoder().decode(fs.readFileSync(new URL('../../../docs/screenshots/map-pBAD30.png', import.meta.url))), /^This is a PNG image/],
      [cut, /^Record NC_005816, line 372: the record is cut short, the file ends after 269 of its 9609 bases/],
      [genbank('NC_005816.gb').split('\nORIGIN')[0], /^Record NC_005816, line 366: the file ends before the record's sequence/],
      [record('join(1..10,20..x)'), /^Record test, line 3: the location of the CDS feature cannot be read \(A position expected/],
      [record('1..200'), /^Record test, line 3: the CDS feature reaches position 200, beyond the 100 bases of the record/],
    ];
    for (const [text, message] of refusals) {
      assert.throws(() => parseSequenceText(text), (error) => error instanceof FormatError && message.test(error.message), String(message));
    }
  });
  it('reads ApE colour qualifiers for the strand and writes them back', () => {
    const text = record('complement(5..9)', '\n                     /ApEinfo_fwdcolor="#00ff00"\n                     /ApEinfo_revcolor="#ff0000"');
    const { plasmid } = parseSequenceText(text);
    assert.equal(plasmid.features[0].color, '#ff0000');
    const recolored = { ...plasmid, features: [{ ...plasmid.features[0], color: '#123456' }] };
    assert.match(toGenbank(recolored), /\/ApEinfo_fwdcolor="#00ff00"\n\s+\/ApEinfo_revcolor="#123456"/);
  });
});

describe('GenBank export', () => {
  it('wraps at column 79 at spaces, and inside a word only when it is longer than a line', () => {
    const note = 'Lorem ipsum end[12],[29] dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore';
    const long = 'X'.repeat(130);
    const plasmid = makePlasmid({ name: 'p', sequence: 'ACGT'.repeat(30), features: [
      { name: 'f', start: 1, end: 10, qualifiers: [['note', note], ['note', long], ['note', 'say "hi"']] }] });
    const text = toGenbank(plasmid);
    assert.ok(text.split('\n').every((line) => line.length <= 79));
    assert.match(text, /end\[12\],\[29\]/);
    assert.match(text, /\/note="say ""hi"""/);
    assert.equal(wrapWords('aaa bbb ccc', 7).join('|'), 'aaa bbb|ccc');
    const back = parseSequenceText(text).plasmid.features[0].qualifiers;
    assert.deepEqual(back.filter(([key]) => key === 'note').map(([, v]) => v.replace(/ /g, '')), [note, long, 'say "hi"'].map((v) => v.replace(/ /g, '')));
    assert.equal(back.find(([key]) => key === 'note')[1], note, 'a value that wraps at spaces reads back unchanged');
  });
  it('writes a new map with the header values of a synthetic construct and its history as COMMENT lines', () => {
    const plasmid = { ...makePlasmid({ name: 'my plasmid', sequence: 'ACGT'.repeat(10) }),
      history: [{ method: 'Gibson', fragments: ['pUC19', 'insert'], enzymes: [], date: '2026-12-21', note: 'two fragments' }] };
    const text = toGenbank(plasmid, { today: new Date(Date.UTC(2026, 11, 21)) });
    assert.match(text, /^LOCUS       my_plasmid {16}40 bp    DNA     circular SYN 21-DEC-2026\n/);
    assert.match(text, /\nCOMMENT     2026-12-21 Gibson of pUC19 \+ insert: two fragments\n/);
    assert.match(text, /\n  ORGANISM  synthetic DNA construct\n/);
  });
  it('writes a feature across the origin of a circular map as join(a..n,1..b)', () => {
    const plasmid = plasmidFromSnapgene({ name: 'p', sequence: 'A'.repeat(3941), sequenceLength: 3941, topology: 'circular',
      features: [{ name: 'SP6 promoter', start: 3925, end: 2, strand: '+', color: '#ffffff', type: 'promoter' }] });
    const [sp6] = plasmid.features;
    assert.deepEqual(featurePieces(sp6, 3941).map((p) => p.end - p.start + 1).reduce((a, b) => a + b), 19);
    assert.match(toGenbank(plasmid), /promoter        join\(3925\.\.3941,1\.\.2\)\n\s+\/label="SP6 promoter"/);
  });
});

describe('segments under edits', () => {
  const spliced = () => makePlasmid({ sequence: 'A'.repeat(100), features: [
    { name: 'g', type: 'CDS', strand: '-', segments: [{ start: 10, end: 20 }, { start: 40, end: 50 }, { start: 95, end: 5 }] }] });
  it('shifts what follows an insertion inside an intron or an exon, and lengthens the exon across the origin', () => {
    const [intron] = insertBases(spliced(), 30, 'GGG').features;
    assert.deepEqual(intron.segments, [{ start: 10, end: 20 }, { start: 43, end: 53 }, { start: 98, end: 5 }]);
    const [exon] = insertBases(spliced(), 15, 'GG').features;
    assert.deepEqual(exon.segments, [{ start: 10, end: 22 }, { start: 42, end: 52 }, { start: 97, end: 5 }]);
    const [origin] = insertBases(spliced(), 0, 'G').features;
    assert.deepEqual(origin.segments.at(-1), { start: 96, end: 6 });
  });
  it('drops a deleted exon, shortens a cut one and keeps the rest; rotation moves every segment', () => {
    const [cut] = deleteBases(spliced(), 35, 45).features;
    assert.deepEqual(cut.segments, [{ start: 10, end: 20 }, { start: 35, end: 39 }, { start: 84, end: 5 }]);
    const [gone] = deleteBases(spliced(), 8, 22).features;
    assert.deepEqual([gone.start, gone.segments.length], [25, 2]);
    const [turned] = rotate(spliced(), 41).features;
    assert.deepEqual(turned.segments, [{ start: 70, end: 80 }, { start: 100, end: 10 }, { start: 55, end: 65 }]);
    assert.deepEqual([turned.start, turned.end], [70, 65]);
    const [edited] = updateFeature(spliced(), 0, { start: 12, end: 3 }).features;
    assert.deepEqual(edited.segments, [{ start: 12, end: 20 }, { start: 40, end: 50 }, { start: 95, end: 3 }]);
  });
});
