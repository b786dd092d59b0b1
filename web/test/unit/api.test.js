import assert from 'node:assert/strict';
import { afterEach, it } from 'node:test';
import { api, ApiError } from '../../src/api.js';

const realFetch = globalThis.fetch;
afterEach(() => { globalThis.fetch = realFetch; });
const answer = (status, body) => { globalThis.fetch = async () => new Response(body, { status }); };

it('turns the error envelope into its message, a missing route into "not available", and a lost service into advice', async () => {
  const cases = [
    [400, '{"error":"Sequence is required"}', 'Sequence is required', false],
    [404, '{"error":"Plasmid not found"}', 'Plasmid not found', false],
    [404, '', 'This function is not available in this version of the service', true],
    [500, 'Internal Server Error', 'The service failed (status 500)', false],
  ];
  for (const [status, body, message, unavailable] of cases) {
    answer(status, body);
    await assert.rejects(api.detectSites('ACGT'), (error) => error instanceof ApiError
      && error.message === message && error.unavailable === unavailable);
  }
  globalThis.fetch = async () => { throw new TypeError('connection refused'); };
  await assert.rejects(api.listPrimers(), /cannot be reached/);
});

it('returns the GenBank text of a fetched record as it came', async () => {
  answer(200, '\nLOCUS x\n//\n');
  assert.equal(await api.fetchGenbank('https://example/nuccore/X'), '\nLOCUS x\n//\n');
});
