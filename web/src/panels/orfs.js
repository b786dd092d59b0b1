// The ORFs tab: open reading frames of at least the chosen length.

import { $, bind } from '../ui.js';

export function mountOrfs(session) {
  bind('#detect-orfs', '#orfs-status', 'Finding ORFs',
    () => session.runTrack('orfs', { minLength: Number($('#orf-min-length').value) || 100 }));
}
