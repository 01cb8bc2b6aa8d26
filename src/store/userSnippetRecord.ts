// The shape a captured snippet must have to be kept, placed or handed to the host: the one check of
// corpus/snippetShape.ts, which the host's gate before it writes a record file is held to through shared
// cases, so a record that passes here is not refused there for its shape.
import type { SnippetV2 } from '../corpus/snippetRecord';
import { hasSnippetShape } from '../corpus/snippetShape';

export { CODE_SLOTS } from '../corpus/snippetShape';

/** True when the value has every member a kept snippet record needs, each of the right shape. */
export function isSnippetRecord(value: unknown): value is SnippetV2 {
  return hasSnippetShape(value);
}
