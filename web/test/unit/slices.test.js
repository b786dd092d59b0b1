import assert from 'node:assert/strict';
import { it } from 'node:test';
import { forEachInSlices, LatestTask } from '../../src/slices.js';

it('forEachInSlices visits every item and stops once cancelled', async () => {
  const seen = [];
  await forEachInSlices(1000, (i) => seen.push(i), { budgetMs: 0 });
  assert.equal(seen.length, 1000);
  const controller = new AbortController();
  controller.abort();
  await assert.rejects(forEachInSlices(100000, () => {}, { budgetMs: 0, signal: controller.signal }), { cancelled: true });
});

it('LatestTask runs only the last request and drops the answer of a replaced run', async () => {
  const runs = [];
  const task = new LatestTask(async (signal, value) => {
    runs.push(value);
    await new Promise((resolve) => setTimeout(resolve, 30));
    return value;
  }, { delayMs: 5 });
  const first = task.request('a');
  const second = task.request('b');
  assert.equal(await first, undefined);
  assert.equal(await second, 'b');
  const slow = task.request('c');
  await new Promise((resolve) => setTimeout(resolve, 15));  // 'c' is running
  const last = task.request('d');
  assert.equal(await slow, undefined);
  assert.equal(await last, 'd');
  assert.deepEqual(runs, ['b', 'c', 'd']);
});
