// The analysis tracks of the map, in the order of their switches above it.
// Each entry says how the track is fetched and folded across the origin, how
// it is drawn and coloured on the circular and linear map, described on
// hover and listed in its table; see web/README.md for the members.

import { orfsTrack } from './orfs.js';
import { primersTrack } from './primers.js';
import { readDifferencesTrack, readsTrack } from './reads.js';
import { sitesTrack } from './sites.js';
import { tfbsTrack } from './tfbs.js';

export const TRACKS = [sitesTrack, orfsTrack, primersTrack, tfbsTrack, readsTrack, readDifferencesTrack];

export function trackById(id, tracks = TRACKS) {
  return tracks.find((track) => track.id === id);
}
