// Reading pasted or loaded text (GenBank, FASTA, plain sequence) and SnapGene
// parsed maps into a plasmid, and writing the current map as GenBank or FASTA.
// Nothing of a record is lost on the way: every feature with its key, segments,
// fuzzy ends and qualifiers in order, and the header as read.

import { makePlasmid } from './model.js';
import { cleanSequence } from './sequence.js';
import {
  colorFromQualifiers, featureParts, FORWARD_COLOR_KEY, NAME_KEYS, nameFromQualifiers, normaliseFeature,
  REVERSE_COLOR_KEY, segmentsFromParts,
} from './feature_model.js';
import { GenbankError, genbankDate, listRecords, readRecord, splitRecords, writeRecord } from './formats_genbank.js';
import { formatLocation, LocationError, parseLocation } from './formats_location.js';

export class FormatError extends Error {}

// The note that keeps a location with parts in other records, which the map
// cannot draw; the export writes the location back while the local parts are unchanged.
export const REMOTE_NOTE = 'Location with parts in other records: ';

// Share of letters that may be other than nucleotide codes before a text is
// taken for something else than DNA (a few stray letters are dropped with a note).
const FOREIGN_LETTER_SHARE = 0.05;
const NUCLEOTIDE = /[ACGTURYKMSWBDHVN]/i;
const AMINO_ACID_ONLY = /[EFILPQ]/i;

function letterCounts(text) {
  let letters = 0;
  let foreign = 0;
  for (const character of text) {
    if (!/[A-Za-z]/.test(character)) continue;
    letters += 1;
    if (!NUCLEOTIDE.test(character)) foreign += 1;
  }
  return { letters, foreign };
}

function isMostlyForeign(text) {
  const { letters, foreign } = letterCounts(text);
  return letters > 0 && foreign / letters > FOREIGN_LETTER_SHARE;
}

// What a text that is not DNA is, for the message that refuses it.
function kindOfForeignText(text) {
  const compact = text.replace(/\s+/g, '');
  const residues = compact.replace(/[^A-Za-z*]/g, '').length;
  const upper = compact.replace(/[^A-Z*]/g, '').length;
  if (residues / compact.length > 0.95 && upper / residues > 0.95 && AMINO_ACID_ONLY.test(compact)) return 'protein';
  return 'text';
}

// Files that a browser reads as text although they are not: named when known.
function binaryKind(text) {
  const head = text.slice(0, 4096);
  if (/^\uFFFDPNG|^\u0089PNG/.test(head)) return 'a PNG image';
  if (/^\uFFFD\uFFFD\uFFFD\uFFFDJFIF|^\uFFFD\uFFFD\uFFFD/.test(head) && /JFIF|Exif/.test(head)) return 'a JPEG image';
  if (head.startsWith('%PDF')) return 'a PDF document';
  if (head.startsWith('PK\u0003\u0004')) return 'a ZIP archive (such as an office document)';
  if (/^\u0009\u0000\u0000\u0000\u000eSnapGene/.test(head)) return 'a SnapGene file (open it as a .dna file)';
  if (/^ABIF/.test(head)) return 'a sequencing trace (.ab1)';
  let control = 0;
  for (const character of head) {
    if (character === '\u0000' || character === '\uFFFD' || /[\u0001-\u0008\u000e-\u001f]/.test(character)) control += 1;
  }
  return control > head.length * 0.01 || head.includes('\u0000') ? 'binary data' : '';
}

// ---------------------------------------------------------------- GenBank in

function partSummary(parts) {
  return parts.map((part) => `${part.start}-${part.end}`).join(', ');
}

// Features of a record in the editor's form, with notes for the status line.
function importFeatures(record, length, circular) {
  const features = [];
  const unplaced = [];
  const remoteNames = [];
  const acrossLinearEnd = [];
  let approximate = 0;
  record.features.forEach((entry, index) => {
    let location;
    try {
      location = parseLocation(entry.location);
    } catch (error) {
      if (!(error instanceof LocationError)) throw error;
      throw new FormatError(`Record ${record.locus.name}, line ${entry.line}: the location of the ${entry.key} feature cannot be read (${error.message})`);
    }
    const local = location.parts.filter((part) => !part.remote);
    const beyond = local.find((part) => Math.max(part.start, part.end) > length);
    if (beyond) {
      throw new FormatError(`Record ${record.locus.name}, line ${entry.line}: the ${entry.key} feature reaches position ${Math.max(beyond.start, beyond.end)}, beyond the ${length} bases of the record`);
    }
    if (/one-of|\(\d+\.\d+\)/.test(entry.location)) approximate += 1;
    const qualifiers = entry.qualifiers.map(([key, value]) => [key, value]);
    const name = nameFromQualifiers(entry.key, qualifiers);
    if (local.length < location.parts.length) {
      remoteNames.push(name);
      if (!local.length) {
        unplaced.push({ index, key: entry.key, location: entry.location, qualifiers });
        return;
      }
      qualifiers.push(['note', REMOTE_NOTE + entry.location.replace(/\s+/g, '')]);
    }
    // A range written across the origin (4900..30) is one segment on a circular
    // map; a linear map keeps it as its two pieces joined across the end.
    const pieces = circular ? local : local.flatMap((part) => (part.start > part.end && !part.between
      ? [{ ...part, end: length, fuzzyEnd: undefined }, { ...part, start: 1, fuzzyStart: undefined }] : [part]))
      .map((part) => JSON.parse(JSON.stringify(part)));
    const segments = segmentsFromParts(pieces, length, circular);
    if (!circular && segments.some((segment, at) => at > 0 && segments[at - 1].end === length && segment.start === 1)) {
      acrossLinearEnd.push(name);
    }
    const strand = segments[0].strand;
    const feature = normaliseFeature({
      name,
      type: entry.key,
      strand,
      segments,
      qualifiers,
      locationOperator: location.operator === 'order' ? 'order' : undefined,
      color: colorFromQualifiers(qualifiers, strand),
    }, index, length);
    features.push(feature);
  });
  const notes = [];
  const list = (names) => names.slice(0, 3).join(', ') + (names.length > 3 ? ` and ${names.length - 3} more` : '');
  if (remoteNames.length) {
    notes.push(`${remoteNames.length} feature(s) (${list(remoteNames)}) have parts in other records: only the parts in this record are drawn, the full location is kept in a note and written back on export.`);
  }
  if (unplaced.length) notes.push(`${unplaced.length} feature(s) lie wholly in other records: they are not drawn but are kept for export.`);
  if (acrossLinearEnd.length) {
    notes.push(`The record is linear, but ${list(acrossLinearEnd)} run(s) across its end: kept as segments joined across the end; the topology stays linear.`);
  }
  if (approximate) notes.push(`${approximate} feature(s) have approximate positions (one-of or a range of positions): their outer positions are used, marked fuzzy.`);
  return { features, unplaced, notes };
}

function checkRecordSequence(record, notes) {
  const { locus } = record;
  if (locus.unit === 'aa') {
    throw new FormatError(`Record ${locus.name} is a protein record (its LOCUS line says aa), not DNA: the editor opens DNA sequences`);
  }
  if (!record.sequence) {
    const how = record.contig ? ' it is assembled from other records (CONTIG) and has no ORIGIN section' : ' it has no ORIGIN section';
    if (!record.ended) throw new FormatError(`Record ${locus.name}, line ${record.lastLine}: the file ends before the record's sequence, without the closing // line`);
    throw new FormatError(`Record ${locus.name} holds no sequence:${how}`);
  }
  if (isMostlyForeign(record.sequence)) {
    throw new FormatError(`Record ${locus.name} holds amino acids or text in its sequence, not DNA`);
  }
  if (!record.ended) {
    if (record.sequence.length < locus.length) {
      throw new FormatError(`Record ${locus.name}, line ${record.lastLine}: the record is cut short, the file ends after ${record.sequence.length} of its ${locus.length} bases, without the closing // line`);
    }
    notes.push(`Record ${locus.name} has no closing // line; its sequence is complete.`);
  } else if (record.sequence.length !== locus.length) {
    notes.push(`The LOCUS line of ${locus.name} says ${locus.length} bases, the sequence holds ${record.sequence.length}: the sequence was taken.`);
  }
  const cleaned = cleanSequence(record.sequence);
  if (cleaned.length !== record.sequence.length) notes.push('Characters that are not nucleotide letters were left out.');
  return cleaned;
}

// The plasmid of one record; `recordIndex` picks it among several.
export function parseGenbank(text, recordIndex = 0) {
  const chunks = splitRecords(text);
  if (!chunks.length) throw new FormatError('This is not a GenBank record: it has no LOCUS line');
  const chunk = chunks[Math.min(Math.max(0, recordIndex), chunks.length - 1)];
  let record;
  try {
    record = readRecord(chunk);
  } catch (error) {
    if (error instanceof GenbankError) throw new FormatError(error.message);
    throw error;
  }
  const notes = [];
  const sequence = checkRecordSequence(record, notes);
  const circular = record.locus.topology === 'circular';
  const imported = importFeatures(record, sequence.length, circular);
  notes.push(...imported.notes);
  const records = listRecords(text);
  if (records.length > 1) {
    notes.push(`The file holds ${records.length} records: ${record.locus.name} (record ${chunks.indexOf(chunk) + 1}) was opened.`);
  }
  const plasmid = withFeatures(makePlasmid({
    name: record.locus.name,
    description: record.definition,
    sequence,
    topology: circular ? 'circular' : 'linear',
  }), imported.features);
  plasmid.genbank = {
    moleculeType: record.locus.moleculeType || 'DNA',
    division: record.locus.division,
    date: record.locus.date,
    accession: record.accession,
    version: record.version,
    keywords: record.keywords,
    source: record.source,
    organism: record.organism,
    taxonomy: record.taxonomy,
    comment: record.comment,
    sectionsBeforeKeywords: record.sectionsBeforeKeywords,
    sectionsAfterSource: record.sectionsAfterSource,
    unplacedFeatures: imported.unplaced,
  };
  return { plasmid, notes, records };
}

function withFeatures(plasmid, features) {
  return { ...plasmid, features: features.filter(Boolean) };
}

// --------------------------------------------------------------- GenBank out

// GenBank names hold no white space; the LOCUS line would break otherwise.
const locusName = (name) => (String(name).replace(/[^\w.-]+/g, '_').slice(0, 40) || 'Untitled');

function sameParts(left, right) {
  const key = (parts) => JSON.stringify(parts.map((part) => [part.start, part.end, part.strand, !!part.fuzzyStart, !!part.fuzzyEnd, !!part.between]));
  return key(left) === key(right);
}

// The location of a feature and the qualifiers to write with it: the full
// location with its parts in other records while the local parts are as read,
// a /label where no qualifier gives the feature's name, and the colour qualifiers.
function exportFeature(feature, length) {
  const qualifiers = (feature.qualifiers ?? []).map(([key, value]) => [key, value]);
  const parts = featureParts(feature, length);
  let location = formatLocation(parts, feature.locationOperator);
  const remoteAt = qualifiers.findIndex(([key, value]) => key === 'note' && value.startsWith(REMOTE_NOTE));
  if (remoteAt >= 0) {
    const original = qualifiers[remoteAt][1].slice(REMOTE_NOTE.length);
    try {
      const local = parseLocation(original).parts.filter((part) => !part.remote);
      if (sameParts(local, parts)) {
        location = original;
        qualifiers.splice(remoteAt, 1);
      }
    } catch (error) {
      if (!(error instanceof LocationError)) throw error;
    }
  }
  const names = qualifiers.filter(([key]) => NAME_KEYS.includes(key) || key === 'name').map(([, value]) => value);
  if (!names.includes(feature.name) && feature.name !== feature.type) {
    const label = qualifiers.find(([key]) => key === 'label');
    if (label) label[1] = feature.name;
    else qualifiers.unshift(['label', feature.name]);
  }
  if (feature.type !== 'source') writeColor(qualifiers, feature);
  return { key: feature.type || 'misc_feature', location, qualifiers };
}

function writeColor(qualifiers, feature) {
  const forward = qualifiers.find(([key]) => key === FORWARD_COLOR_KEY);
  const reverse = qualifiers.find(([key]) => key === REVERSE_COLOR_KEY);
  if (!forward && !reverse) {
    qualifiers.push([FORWARD_COLOR_KEY, feature.color], [REVERSE_COLOR_KEY, feature.color]);
    return;
  }
  const own = feature.strand === '-' ? reverse : forward;
  if (!own) qualifiers.push([feature.strand === '-' ? REVERSE_COLOR_KEY : FORWARD_COLOR_KEY, feature.color]);
  else if (/^#[0-9a-f]{3,6}$/i.test(own[1].trim()) && own[1].trim().toLowerCase() !== feature.color.toLowerCase()) own[1] = feature.color;
}

// One COMMENT line per step of the map's history (cloning and assembly steps).
export function historyLines(history) {
  return (Array.isArray(history) ? history : []).map((step) => {
    const fragments = (step.fragments ?? []).join(' + ');
    const enzymes = step.enzymes?.length ? ` with ${step.enzymes.join(', ')}` : '';
    const note = step.note ? `: ${step.note}` : '';
    return `${step.date ?? ''} ${step.method ?? 'step'} of ${fragments || 'the map'}${enzymes}${note}`.trim();
  });
}

export function toGenbank(plasmid, { today = new Date() } = {}) {
  const read = plasmid.genbank ?? {};
  const length = plasmid.sequence.length;
  const history = historyLines(plasmid.history);
  const comment = read.comment ?? [];
  const common = {
    name: locusName(plasmid.name),
    moleculeType: read.moleculeType || 'DNA',
    topology: plasmid.topology === 'circular' ? 'circular' : 'linear',
    comment,
    history,
  };
  // A record that was read keeps its header as read; a new map gets the values
  // that the format gives synthetic constructs.
  const header = plasmid.genbank ? {
    ...common,
    division: read.division ?? '',
    date: read.date || genbankDate(today),
    definition: plasmid.description,
    accession: read.accession,
    version: read.version,
    keywords: read.keywords,
    source: read.source,
    organism: read.organism,
    taxonomy: read.taxonomy,
    sectionsBeforeKeywords: read.sectionsBeforeKeywords,
    sectionsAfterSource: read.sectionsAfterSource,
  } : {
    ...common,
    division: 'SYN',
    date: genbankDate(today),
    definition: plasmid.description || `${plasmid.name}.`,
    accession: '.',
    keywords: '.',
    source: 'synthetic DNA construct',
    organism: 'synthetic DNA construct',
    taxonomy: 'other sequences; artificial sequences.',
  };
  const features = plasmid.features.map((feature) => exportFeature(feature, length));
  for (const unplaced of [...(read.unplacedFeatures ?? [])].sort((a, b) => a.index - b.index)) {
    features.splice(Math.min(unplaced.index, features.length), 0, { key: unplaced.key, location: unplaced.location, qualifiers: unplaced.qualifiers });
  }
  return writeRecord(header, features, plasmid.sequence);
}

// ---------------------------------------------------------------- SnapGene

// The parsed map of the service's SnapGene import as a plasmid. A SnapGene
// feature's name is what GenBank files call its label: it becomes /label
// unless the feature has one, and /name beside a different label.
export function plasmidFromSnapgene(map) {
  const length = Number(map.sequenceLength) || String(map.sequence ?? '').length;
  const features = (map.features ?? []).map((feature, index) => {
    const qualifiers = Array.isArray(feature.qualifiers) ? feature.qualifiers.map(([key, value]) => [key, value]) : [];
    const labels = qualifiers.filter(([key]) => key === 'label').map(([, value]) => value);
    if (!labels.length) qualifiers.push(['label', feature.name]);
    else if (!labels.includes(feature.name)) qualifiers.push(['name', feature.name]);
    const segments = Array.isArray(feature.segments) ? feature.segments : undefined;
    return normaliseFeature({ ...feature, segments, qualifiers }, index, length);
  });
  return withFeatures(makePlasmid({ name: map.name, sequence: map.sequence, topology: map.topology }), features);
}

// ------------------------------------------------------------ FASTA and text

// FASTA records: [{name, description, sequence, line}].
function readFastaRecords(text) {
  const records = [];
  text.split(/\r\n|\r|\n/).forEach((line, index) => {
    if (line.startsWith('>')) {
      const [name = '', ...rest] = line.slice(1).trim().split(/\s+/);
      records.push({ name: name || 'Untitled', description: rest.join(' '), pieces: [], line: index + 1 });
    } else if (records.length && !line.startsWith(';')) {
      records[records.length - 1].pieces.push(line);
    }
  });
  return records.map(({ pieces, ...record }) => ({ ...record, sequence: pieces.join('') }));
}

export function parseFasta(text, recordIndex = 0) {
  const all = readFastaRecords(text);
  const record = all[Math.min(Math.max(0, recordIndex), all.length - 1)];
  if (isMostlyForeign(record.sequence)) {
    const what = kindOfForeignText(record.sequence) === 'protein' ? 'a protein (amino-acid) sequence' : 'text';
    throw new FormatError(`FASTA record ${record.name} (line ${record.line}) is ${what}, not DNA`);
  }
  const notes = all.length > 1 ? [`The text holds ${all.length} FASTA records: ${record.name} (record ${all.indexOf(record) + 1}) was opened.`] : [];
  const cleaned = cleanSequence(record.sequence);
  if (cleaned.length !== record.sequence.replace(/\s+/g, '').length) notes.push('Characters that are not nucleotide letters were left out.');
  return {
    plasmid: makePlasmid({ name: record.name, description: record.description, sequence: cleaned, topology: 'circular' }),
    notes,
    records: all.map((entry, index) => ({ index, name: entry.name, length: cleanSequence(entry.sequence).length, line: entry.line })),
  };
}

// Any text the editor can open. `recordIndex` picks a record of a file with
// several; the answer's `records` lists them (name, length, line) for a picker.
export function parseSequenceText(text, fileName = '', { recordIndex = 0 } = {}) {
  const raw = String(text ?? '');
  const binary = binaryKind(raw);
  if (binary) throw new FormatError(`${fileName ? `${fileName} is` : 'This is'} ${binary}, not a sequence file`);
  const trimmed = raw.trim();
  if (!trimmed) throw new FormatError('There is no sequence to open');
  let result;
  if (/^LOCUS\b/.test(trimmed)) result = parseGenbank(trimmed, recordIndex);
  else if (trimmed.startsWith('>')) result = parseFasta(trimmed, recordIndex);
  else {
    const body = trimmed.replace(/^\s*\d+\s*/gm, ' ');
    if (isMostlyForeign(body)) {
      const what = kindOfForeignText(body) === 'protein' ? 'a protein (amino-acid) sequence' : 'text';
      const { letters, foreign } = letterCounts(body);
      throw new FormatError(`This is ${what}, not a DNA sequence: ${foreign} of its ${letters} letters are not nucleotide codes`);
    }
    const stem = fileName.replace(/\.[^.]*$/, '') || 'Untitled';
    const plasmid = makePlasmid({ name: stem, sequence: trimmed, topology: 'circular' });
    const dropped = plasmid.sequence.length !== trimmed.replace(/\s+/g, '').length;
    result = { plasmid, notes: dropped ? ['Characters that are not nucleotide letters were left out.'] : [], records: [] };
  }
  if (!result.plasmid.sequence) throw new FormatError('The text holds no DNA letters');
  return result;
}

// Text as a map: FASTA and plain sequences take `topology` (linear unless the
// user says circular); a GenBank record's LOCUS line decides for itself.
export function readSequenceText(text, fileName = '', topology = 'linear', options = {}) {
  const result = parseSequenceText(text, fileName, options);
  if (/^\s*LOCUS\b/i.test(String(text))) return result;
  return { ...result, plasmid: { ...result.plasmid, topology } };
}

export function toFasta(plasmid, width = 70) {
  const lines = [`>${locusName(plasmid.name)}${plasmid.description ? ` ${plasmid.description.replace(/\s+/g, ' ')}` : ''}`];
  for (let i = 0; i < plasmid.sequence.length; i += width) lines.push(plasmid.sequence.slice(i, i + width));
  return `${lines.join('\n')}\n`;
}
