// The script pass: one page's whole script, in three groups of blocks and in this order. The placed
// records' scripts (hook order, consent gating, the consent runtime last), one block per form with declared
// fields, then the binding listeners as one last block: a form's validation runs before anything a binding
// does with the same submit. Same tree, same script.

import type { ElementTree } from '../ir/types';
import { emitBindingJs } from './jsBindings';
import { defenceBlocks } from './jsFormDefences';
import { formBlocks } from './jsForms';
import { snippetBlocks } from './jsSnippets';
import type { EmitContext } from './types';

export { emitBindingJs, hasSubmitBinding } from './jsBindings';
export { formMode, MAILTO_DEFAULT_SUBJECT, REQUEST_FAILED_MESSAGE, type FormMode } from './jsForms';
export { fieldData, type FieldData } from './jsFormRules';

/**
 * The block with its closing ";". The separator goes on a line of its own: after a trailing line comment
 * a ";" on the same line would sit inside the comment, and the next block's opening bracket would then
 * call whatever expression the block ended with. A block already ending in ";" on a line without a
 * comment needs none.
 */
export function terminateBlock(block: string): string {
  const lastLine = block.slice(block.lastIndexOf('\n') + 1);
  if (block.endsWith(';') && !lastLine.includes('//')) return block;
  return `${block}\n;`;
}

/** The blocks, each ending with its ";", joined by newlines with a newline after the last; or the empty text. */
export function emitJs(tree: ElementTree, context: EmitContext): string {
  const blocks = [...snippetBlocks(tree, context), ...formBlocks(tree, context), ...defenceBlocks(tree, context)];
  const listeners = emitBindingJs(tree, context).trim();
  if (listeners !== '') blocks.push(listeners);
  if (blocks.length === 0) return '';
  // The last newline is joined in too: the script is one flat text, which the document reads without copying it
  // flat first.
  const terminated = blocks.map(terminateBlock);
  terminated.push('');
  return terminated.join('\n');
}
