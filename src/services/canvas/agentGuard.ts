// The agent's guard, which runs first in every preview document and alone holds the frame's token: its source
// is services/canvas/agent/guard.ts, built into this text by scripts/buildAgent.mjs.

import { GUARD_TEXT } from './agent/agentText.generated';

export { PREVIEW_STORAGE_QUOTA_BYTES, storageEntryBytes } from './agent/storageQuota';

/** The guard, as a function of the storage seed: the spliced script calls it with the seed's JSON. */
export const GUARD_SOURCE = GUARD_TEXT;
