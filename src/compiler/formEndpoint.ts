// Where a form bound to a handler posts: read by the markup (its action), the form warnings and the defence
// block alike.

import { isPlainRecord } from '../ir/own';
import type { Element } from '../ir/types';
import { libraryRecord, postsToGeneratedHandler } from './jsBindings';
import type { EmitContext } from './types';

export interface BoundEndpoint {
  url: string;
  method: string;
}

/** The handler endpoint a form's submit binding sends it to, or null when no binding sends it to one. */
export function boundHandlerEndpoint(form: Element, context: EmitContext): BoundEndpoint | null {
  const bindings: unknown = form.bindings;
  if (!Array.isArray(bindings)) return null;
  for (const binding of bindings) {
    if (!isPlainRecord(binding) || !isPlainRecord(binding.trigger) || binding.trigger.event !== 'submit') continue;
    const endpoint = binding.endpoint;
    if (!isPlainRecord(endpoint) || typeof endpoint.url !== 'string' || endpoint.url.trim() === '') continue;
    if (!postsToGeneratedHandler(libraryRecord(context, binding.action))) continue;
    return { url: endpoint.url, method: String(endpoint.method).toUpperCase() };
  }
  return null;
}
