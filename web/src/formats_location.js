// GenBank feature locations: reading the location text into parts and writing
// the editor's segments back as location text.
//
// A part is {start, end, strand, fuzzyStart?, fuzzyEnd?, between?, remote?}:
// 1-based inclusive positions on the forward strand, strand "+" or "-", `<` on
// the start and `>` on the end as fuzzy flags, `between` for a site between two
// bases (`a^b`) and `remote` for the accession of a part in another record.
// Parts come in the order in which the feature is read (for a feature on the
// reverse strand, from its last base on the forward strand to its first). A
// range whose start is after its end (`4900..30`) runs across the origin.

export class LocationError extends Error {}

// Recursive descent over the location text; `at` is the reading position.
class LocationReader {
  constructor(text) {
    this.text = text.replace(/\s+/g, '');
    this.at = 0;
  }

  fail(what) {
    throw new LocationError(`${what} at character ${this.at + 1} of "${this.text}"`);
  }

  take(token) {
    if (!this.text.startsWith(token, this.at)) return false;
    this.at += token.length;
    return true;
  }

  expect(token) {
    if (!this.take(token)) this.fail(`"${token}" expected`);
  }

  readAll() {
    const result = this.readLocation();
    if (this.at !== this.text.length) this.fail('Unexpected text');
    return result;
  }

  // {parts, operator}; operator is "join", "order" or "" for a single part.
  readLocation() {
    if (this.take('complement(')) {
      const inner = this.readLocation();
      this.expect(')');
      return { operator: inner.operator, parts: inner.parts.reverse().map(flipStrand) };
    }
    for (const operator of ['join', 'order']) {
      if (!this.take(`${operator}(`)) continue;
      const parts = [];
      do {
        const inner = this.readLocation();
        parts.push(...inner.parts);
      } while (this.take(','));
      this.expect(')');
      return { operator, parts };
    }
    return { operator: '', parts: [this.readPart()] };
  }

  readPart() {
    const remote = /^([A-Za-z][A-Za-z0-9_]*(?:\.[0-9]+)?):/.exec(this.text.slice(this.at));
    if (remote) this.at += remote[0].length;
    const first = this.readPosition('start');
    let part;
    if (this.take('..')) {
      const second = this.readPosition('end');
      part = { start: first.value, end: second.value, strand: '+' };
      if (first.fuzzy) part.fuzzyStart = true;
      if (second.fuzzy) part.fuzzyEnd = true;
    } else if (this.take('^')) {
      const second = this.readPosition('end');
      part = { start: first.value, end: second.value, strand: '+', between: true };
    } else {
      part = { start: first.value, end: first.value, strand: '+' };
      if (first.fuzzy) part[first.mark === '>' ? 'fuzzyEnd' : 'fuzzyStart'] = true;
    }
    if (remote) part.remote = remote[1];
    return part;
  }

  // A position: n, <n, >n, or the two uncertain forms (a.b) and one-of(a,b),
  // which are read as their outer bound with a fuzzy flag.
  readPosition(side) {
    const mark = this.take('<') ? '<' : this.take('>') ? '>' : '';
    if (this.take('(')) {
      const low = this.readNumber();
      this.expect('.');
      const high = this.readNumber();
      this.expect(')');
      return { value: side === 'start' ? low : high, fuzzy: true, mark };
    }
    if (this.take('one-of(')) {
      const choices = [this.readNumber()];
      while (this.take(',')) choices.push(this.readNumber());
      this.expect(')');
      return { value: side === 'start' ? Math.min(...choices) : Math.max(...choices), fuzzy: true, mark };
    }
    return { value: this.readNumber(), fuzzy: mark !== '', mark };
  }

  readNumber() {
    const digits = /^[0-9]+/.exec(this.text.slice(this.at));
    if (!digits) this.fail('A position expected');
    this.at += digits[0].length;
    const value = Number(digits[0]);
    if (value < 1) this.fail('Positions start at 1');
    return value;
  }
}

function flipStrand(part) {
  return { ...part, strand: part.strand === '-' ? '+' : '-' };
}

// Reads a location; throws LocationError naming what is wrong.
export function parseLocation(text) {
  return new LocationReader(String(text)).readAll();
}

function positionText(part) {
  if (part.between) return `${part.start}^${part.end}`;
  const start = `${part.fuzzyStart ? '<' : ''}${part.start}`;
  if (part.start === part.end && !(part.fuzzyStart && part.fuzzyEnd)) {
    return part.fuzzyEnd ? `>${part.end}` : start;
  }
  return `${start}..${part.fuzzyEnd ? '>' : ''}${part.end}`;
}

function partText(part) {
  return `${part.remote ? `${part.remote}:` : ''}${positionText(part)}`;
}

// The location text of parts in reading order. Parts all on the reverse strand
// are written as complement(join(...)) from the lowest position; mixed strands
// (trans-splicing) as join(complement(a),b,...) in reading order.
export function formatLocation(parts, operator = 'join') {
  if (parts.length === 1) {
    const [part] = parts;
    return part.strand === '-' ? `complement(${partText(part)})` : partText(part);
  }
  const name = operator === 'order' ? 'order' : 'join';
  if (parts.every((part) => part.strand === '-')) {
    return `complement(${name}(${parts.slice().reverse().map(partText).join(',')}))`;
  }
  return `${name}(${parts.map((part) => (part.strand === '-' ? `complement(${partText(part)})` : partText(part))).join(',')})`;
}
