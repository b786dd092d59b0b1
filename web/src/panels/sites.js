// The Sites tab: restriction sites of the whole map (found again after every
// edit by the sites track itself).

import { bind } from '../ui.js';

export function mountSites(session) {
  bind('#detect-sites', '#sites-status', 'Finding restriction sites', () => session.runTrack('sites'));
}
