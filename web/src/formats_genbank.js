// GenBank flat files: reading records into their parts (header, features with
// their location text and qualifiers in order, sequence) and writing a map back
// as a record that other tools read without warnings.

import { formatLocation } from './formats_location.js';

export class GenbankError extends Error {}

export const LINE_WIDTH = 79;
const FEATURE_INDENT = ' '.repeat(21);
const HEADER_INDENT = ' '.repeat(12);
const VALUE_WIDTH = LINE_WIDTH - FEATURE_INDENT.length;

// Header sections the record keeps as read, by where they are written again.
const SECTIONS_BEFORE_KEYWORDS = new Set(['DBLINK', 'PROJECT', 'DBSOURCE', 'NID', 'PID']);
const MODELLED_SECTIONS = new Set(['LOCUS', 'DEFINITION', 'ACCESSION', 'VERSION', 'KEYWORDS', 'SOURCE', 'COMMENT',
  'FEATURES', 'ORIGIN', 'BASE', 'CONTIG']);

// Qualifiers whose values the format writes without quotes.
const UNQUOTED_KEYS = new Set(['anticodon', 'citation', 'codon_start', 'compare', 'direction', 'estimated_length',
  'mod_base', 'number', 'rpt_type', 'rpt_unit_range', 'tag_peptide', 'transl_except', 'transl_table']);
// Qualifiers whose values are sequences: line breaks in them carry no space.
const SEQUENCE_KEYS = new Set(['translation']);

// Splits a text into record chunks: each from its LOCUS line to its // line.
// Each chunk is {lines, firstLine} with firstLine 1-based.
export function splitRecords(text) {
  const lines = String(text).split(/\r\n|\r|\n/);
  const chunks = [];
  let current = null;
  lines.forEach((line, index) => {
    if (/^LOCUS\b/.test(line)) {
      current = { lines: [], firstLine: index + 1 };
      chunks.push(current);
    }
    if (current) current.lines.push(line);
    if (current && line.trimEnd() === '//') current = null;
  });
  return chunks;
}

// What a LOCUS line says. The columns of the format are read by tokens, so
// records from tools that space the line their own way read too.
export function parseLocusLine(line) {
  const match = /^LOCUS\s+(\S+)\s+(\d+)\s+(bp|aa|rc)\b\s*(.*)$/i.exec(line.trimEnd())
    ?? /^LOCUS\s+(\S+?)(\d+)\s+(bp|aa|rc)\b\s*(.*)$/i.exec(line.trimEnd());
  if (!match) return null;
  const locus = { name: match[1], length: Number(match[2]), unit: match[3].toLowerCase(), moleculeType: '', topology: '', division: '', date: '' };
  for (const token of match[4].split(/\s+/).filter(Boolean)) {
    if (/^(linear|circular)$/i.test(token)) locus.topology = token.toLowerCase();
    else if (/^\d{1,2}-[A-Za-z]{3}-\d{4}$/.test(token)) locus.date = token.toUpperCase();
    else if (!locus.moleculeType && !locus.topology && /^(?:[a-z]{2}-)?[A-Za-z]*(DNA|RNA)$/.test(token)) locus.moleculeType = token;
    else if (/^[A-Z]{3}$/.test(token)) locus.division = token;
  }
  return locus;
}

// The name and length of each record of a file, for choosing one.
export function listRecords(text) {
  return splitRecords(text).map((chunk, index) => {
    const locus = parseLocusLine(chunk.lines[0]);
    return { index, name: locus?.name ?? `record ${index + 1}`, length: locus?.length ?? 0, line: chunk.firstLine };
  });
}

class RecordReader {
  constructor(chunk) {
    this.lines = chunk.lines;
    this.firstLine = chunk.firstLine;
    this.name = 'record';
  }

  fail(message, index) {
    throw new GenbankError(`Record ${this.name}, line ${this.firstLine + index}: ${message}`);
  }

  read() {
    const locus = parseLocusLine(this.lines[0]);
    if (!locus) this.fail('the LOCUS line gives no name, length and unit (bp)', 0);
    this.name = locus.name;
    const record = {
      locus, definition: '', accession: '', version: '', keywords: '', source: null, organism: '', taxonomy: '',
      comment: [], sectionsBeforeKeywords: [], sectionsAfterSource: [], features: [], sequence: '',
      contig: '', ended: false, line: this.firstLine, lastLine: this.firstLine + this.lines.length - 1,
    };
    let index = 1;
    while (index < this.lines.length) {
      const line = this.lines[index];
      if (line.trimEnd() === '//') {
        record.ended = true;
        break;
      }
      if (!line.trim()) { index += 1; continue; }
      const keyword = /^([A-Z][A-Z ]*?)(?:\s{2,}|\s*$)/.exec(line)?.[1]?.split(' ')[0];
      if (!keyword || line.startsWith(' ')) this.fail(`unexpected text "${line.trim().slice(0, 40)}"`, index);
      if (keyword === 'FEATURES') index = this.readFeatures(record, index + 1);
      else if (keyword === 'ORIGIN') index = this.readSequence(record, index + 1);
      else index = this.readSection(record, keyword, index);
    }
    return record;
  }

  // A header section: its first line and the indented lines after it.
  readSection(record, keyword, start) {
    let end = start + 1;
    while (end < this.lines.length && /^ /.test(this.lines[end]) && this.lines[end].trim()) end += 1;
    const block = this.lines.slice(start, end).map((line) => line.trimEnd());
    const text = (from = 0) => block.slice(from).map((line) => line.slice(12).trim()).join(' ').trim();
    switch (keyword) {
      case 'DEFINITION': record.definition = text(); break;
      case 'ACCESSION': record.accession = text(); break;
      case 'VERSION': record.version = text(); break;
      case 'KEYWORDS': record.keywords = text(); break;
      case 'CONTIG': record.contig = text(); break;
      case 'BASE': break;
      case 'COMMENT': record.comment.push(...block.map((line) => line.slice(12))); break;
      case 'SOURCE': {
        const organismAt = block.findIndex((line) => /^ {2}ORGANISM/.test(line));
        const sourceBlock = organismAt < 0 ? block : block.slice(0, organismAt);
        record.source = sourceBlock.map((line) => line.slice(12).trim()).join(' ').trim();
        if (organismAt >= 0) {
          record.organism = block[organismAt].slice(12).trim();
          record.taxonomy = block.slice(organismAt + 1).map((line) => line.slice(12).trim()).join(' ').trim();
        }
        break;
      }
      default:
        (SECTIONS_BEFORE_KEYWORDS.has(keyword) ? record.sectionsBeforeKeywords : record.sectionsAfterSource).push(...block);
    }
    return end;
  }

  readFeatures(record, start) {
    let index = start;
    let feature = null;
    const finish = () => {
      if (feature) record.features.push(this.readFeature(feature));
      feature = null;
    };
    for (; index < this.lines.length; index += 1) {
      const line = this.lines[index].trimEnd();
      if (line && !line.startsWith(' ')) break;
      if (!line.trim()) continue;
      if (/^ {5}\S/.test(line)) {
        finish();
        const key = line.slice(5, 21).trim();
        feature = { key, lines: [[line.slice(21).trim(), index]], line: index };
        if (line.length > 21 && line[20] !== ' ') this.fail(`the feature key "${key}" runs into its location`, index);
      } else if (feature && line.startsWith(FEATURE_INDENT)) {
        feature.lines.push([line.slice(21).trim(), index]);
      } else {
        this.fail(`unexpected text in the feature table "${line.trim().slice(0, 40)}"`, index);
      }
    }
    finish();
    return index;
  }

  // {key, location, qualifiers: [[key, value]...], line}
  readFeature({ key, lines, line }) {
    let at = 0;
    let location = lines[0][0];
    const balanced = (text) => (text.match(/\(/g) ?? []).length <= (text.match(/\)/g) ?? []).length;
    while ((location.endsWith(',') || !balanced(location)) && at + 1 < lines.length && !lines[at + 1][0].startsWith('/')) {
      at += 1;
      location += lines[at][0];
    }
    if (!location) this.fail(`the ${key} feature has no location`, line);
    const qualifiers = [];
    at += 1;
    while (at < lines.length) {
      const [text, lineIndex] = lines[at];
      if (!text.startsWith('/')) this.fail(`a qualifier of the ${key} feature should begin with /: "${text.slice(0, 40)}"`, lineIndex);
      const equals = text.indexOf('=');
      const name = equals < 0 ? text.slice(1) : text.slice(1, equals);
      let value = equals < 0 ? null : text.slice(equals + 1);
      at += 1;
      if (value === null) {
        qualifiers.push([name, '']);
        continue;
      }
      if (value.startsWith('"')) {
        const pieces = [value];
        while (!closesQuote(pieces.join(' '))) {
          if (at >= lines.length) this.fail(`the value of /${name} has no closing quote`, lineIndex);
          pieces.push(lines[at][0]);
          at += 1;
        }
        const joiner = SEQUENCE_KEYS.has(name) ? '' : ' ';
        value = pieces.join(joiner).slice(1, -1).replace(/""/g, '"');
        if (SEQUENCE_KEYS.has(name)) value = value.replace(/\s+/g, '');
      } else {
        while (at < lines.length && !lines[at][0].startsWith('/')) {
          value += lines[at][0];
          at += 1;
        }
      }
      qualifiers.push([name, value]);
    }
    return { key, location, qualifiers, line: this.firstLine + line };
  }

  readSequence(record, start) {
    let index = start;
    const pieces = [];
    for (; index < this.lines.length; index += 1) {
      const line = this.lines[index];
      if (line.trimEnd() === '//') break;
      if (/^\S/.test(line)) this.fail(`unexpected text in the sequence "${line.trim().slice(0, 40)}"`, index);
      pieces.push(line.replace(/[\s0-9]/g, ''));
    }
    record.sequence = pieces.join('');
    return index;
  }
}

// A quoted value is closed when it ends in a quote that is not one of a doubled pair.
function closesQuote(value) {
  const body = value.slice(1);
  const trailing = /"*$/.exec(body)[0].length;
  return body.length > 0 && trailing % 2 === 1;
}

// Reads one record chunk (see splitRecords). Throws GenbankError naming the
// record and line of what is damaged.
export function readRecord(chunk) {
  return new RecordReader(chunk).read();
}

// Lines of at most `width` characters, broken at spaces where a space exists
// within the line, and inside a word only where the word is longer than a line.
// `firstWidth` leaves room for what comes before the first line.
export function wrapWords(text, width, firstWidth = width) {
  const lines = [];
  let line = '';
  let limit = firstWidth;
  const push = () => {
    lines.push(line);
    line = '';
    limit = width;
  };
  for (const word of String(text).split(' ')) {
    let rest = word;
    if (line && line.length + 1 + rest.length > limit) push();
    else if (line || lines.length) line += line ? ' ' : '';
    while (rest.length > limit - line.length && rest.length > 0) {
      if (line.length === limit) push();
      const room = limit - line.length;
      line += rest.slice(0, room);
      rest = rest.slice(room);
      if (rest) push();
    }
    line += rest;
  }
  lines.push(line);
  return lines;
}

// Breaks a location after commas so that no line is longer than `width`.
function wrapLocation(location, width) {
  const lines = [];
  let line = '';
  for (const piece of location.split(/(?<=,)/)) {
    if (line && line.length + piece.length > width) {
      lines.push(line);
      line = '';
    }
    line += piece;
  }
  lines.push(line);
  return lines;
}

function qualifierLines(key, value) {
  if (value === '' || value == null) return [`${FEATURE_INDENT}/${key}`];
  const text = String(value);
  const unquoted = UNQUOTED_KEYS.has(key) && !/[\s"]/.test(text);
  if (unquoted) return [`${FEATURE_INDENT}/${key}=${text}`];
  const opening = `/${key}="`;
  const body = `${text.replace(/"/g, '""')}"`;
  const lines = SEQUENCE_KEYS.has(key)
    ? chunk(body, VALUE_WIDTH, VALUE_WIDTH - opening.length)
    : wrapWords(body, VALUE_WIDTH, VALUE_WIDTH - opening.length);
  lines[0] = opening + lines[0];
  return lines.map((line) => FEATURE_INDENT + line);
}

function chunk(text, width, firstWidth) {
  const lines = [text.slice(0, firstWidth)];
  for (let at = firstWidth; at < text.length; at += width) lines.push(text.slice(at, at + width));
  return lines;
}

// A feature entry: key, location text and [key, value] qualifiers.
export function featureLines({ key, location, qualifiers }) {
  const locationLines = wrapLocation(location, VALUE_WIDTH);
  const lines = [`     ${key.padEnd(15)} ${locationLines[0]}`];
  for (const line of locationLines.slice(1)) lines.push(FEATURE_INDENT + line);
  for (const [name, value] of qualifiers) lines.push(...qualifierLines(name, value));
  return lines;
}

function headerLines(keyword, text) {
  return wrapWords(text || '.', LINE_WIDTH - 12).map((line, index) => (index ? HEADER_INDENT : keyword.padEnd(12)) + line);
}

const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

export function genbankDate(date = new Date()) {
  return `${String(date.getUTCDate()).padStart(2, '0')}-${MONTHS[date.getUTCMonth()]}-${date.getUTCFullYear()}`;
}

// The LOCUS line in the columns of the format: name from column 13, length
// ending at column 40, unit, molecule type from column 45, topology from 56,
// division from 65, date from 69.
export function locusLine({ name, length, moleculeType = 'DNA', topology = 'linear', division = '', date }) {
  const lengthText = String(length);
  const room = 28 - lengthText.length - 1;
  const locusName = name.length > room ? name.slice(0, room) : name;
  const strandPrefix = /^[a-z]{2}-/.test(moleculeType) ? moleculeType.slice(0, 3) : '   ';
  const molecule = /^[a-z]{2}-/.test(moleculeType) ? moleculeType.slice(3) : moleculeType;
  return `LOCUS       ${locusName.padEnd(room)} ${lengthText} bp ${strandPrefix}${molecule.padEnd(7)} ${topology.padEnd(8)} ${division.padEnd(3)} ${date}`;
}

function sequenceLines(sequence) {
  const lines = [];
  const lower = sequence.toLowerCase();
  for (let at = 0; at < lower.length; at += 60) {
    const groups = [];
    for (let group = at; group < Math.min(at + 60, lower.length); group += 10) groups.push(lower.slice(group, group + 10));
    lines.push(`${String(at + 1).padStart(9)} ${groups.join(' ')}`);
  }
  return lines;
}

// A whole record: header {name, length, moleculeType, topology, division, date,
// definition, accession, version, keywords, source, organism, taxonomy, comment, history,
// sectionsBeforeKeywords, sectionsAfterSource}, features [{key, location,
// qualifiers}] and the sequence.
export function writeRecord(header, features, sequence) {
  const lines = [locusLine({ ...header, length: sequence.length })];
  // A section that a record was read without stays out of its export.
  const section = (keyword, text) => { if (text) lines.push(...headerLines(keyword, text)); };
  section('DEFINITION', header.definition);
  section('ACCESSION', header.accession);
  section('VERSION', header.version);
  lines.push(...(header.sectionsBeforeKeywords ?? []));
  section('KEYWORDS', header.keywords);
  if (header.source != null || header.organism) {
    lines.push(...(header.source ? headerLines('SOURCE', header.source) : ['SOURCE']));
    lines.push(header.organism ? `  ORGANISM  ${header.organism}` : '  ORGANISM');
  }
  if (header.taxonomy) lines.push(...wrapWords(header.taxonomy, LINE_WIDTH - 12).map((line) => HEADER_INDENT + line));
  lines.push(...(header.sectionsAfterSource ?? []));
  (header.comment ?? []).forEach((line, index) => lines.push(`${index ? HEADER_INDENT : 'COMMENT     '}${line}`.trimEnd()));
  // Each step of the map's history is a COMMENT line of its own.
  for (const step of header.history ?? []) lines.push(...headerLines('COMMENT', step));
  lines.push('FEATURES             Location/Qualifiers');
  for (const feature of features) lines.push(...featureLines(feature));
  lines.push('ORIGIN');
  lines.push(...sequenceLines(sequence));
  lines.push('//');
  return `${lines.join('\n')}\n`;
}

export { formatLocation };
