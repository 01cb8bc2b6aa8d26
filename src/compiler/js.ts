// The script pass. A page's script is assembled from three groups of blocks (the placed records' scripts in
// hook order with consent gating, one validation block per declared form, one listener per binding); that
// assembly is not written yet, so until it is the compile answers the empty script and the document
// carries no script element. `compile` calls `emitJs` at the one place the script belongs in its order of
// passes, so replacing this body is all the script pass needs.

import { isPlainRecord } from '../ir/own';
import type { Element, ElementTree } from '../ir/types';
import type { EmitContext } from './types';

export function emitJs(_tree: ElementTree, _context: EmitContext): string {
  return '';
}

/** Whether a binding on the form element listens for "submit" (its own script then owns the submit). */
export function hasSubmitBinding(form: Element): boolean {
  const bindings: unknown = form.bindings;
  if (!Array.isArray(bindings)) return false;
  return bindings.some((binding) => isPlainRecord(binding) && isPlainRecord(binding.trigger) && binding.trigger.event === 'submit');
}
