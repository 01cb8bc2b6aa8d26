// The defence fields for the forms a declared-form block does not cover: a library record's own form that
// posts to a handler route, and a form bound to a handler through a binding. The runtime refuses a POST
// without its server stamp, so every form the site's handlers answer must carry one; a form that already
// has the fields (a declared form's block planted them) is left alone.

import { listBindings } from '../bindings';
import { hasOwn, isPlainRecord } from '../ir/own';
import type { ElementTree } from '../ir/types';
import { boundHandlerEndpoint } from './formEndpoint';
import { DEFENCE_LINES } from './jsFormKernel';
import { jsString } from './jsText';
import { hasDeclaredFields } from './htmlForms';
import { pageElements } from './pageWalk';
import { collectHandlers, FORM_STAMP_ROUTE, HONEYPOT_FIELD, routeTable, TIMING_FIELD } from './php';
import { fromRoot } from './references';
import type { EmitContext } from './types';

/** The POST addresses the page's forms may be answered at: the handlers placed on it and the bound endpoints. */
function postAddresses(tree: ElementTree, context: EmitContext): string[] {
  const addresses = new Set<string>();
  for (const entry of routeTable(collectHandlers(tree, context.options.snippets ?? {}))) {
    if (entry.method === 'POST') addresses.add(entry.route);
  }
  for (const { binding, ownerId } of listBindings(tree)) {
    if (!isPlainRecord(binding) || !isPlainRecord(binding.trigger) || binding.trigger.event !== 'submit') continue;
    const owner = tree.elements.get(ownerId);
    const endpoint = owner === undefined ? null : boundHandlerEndpoint(owner, context);
    if (endpoint !== null && endpoint.method === 'POST') addresses.add(endpoint.url);
  }
  return [...addresses].sort();
}

/**
 * Whether a form on the page may lack the fields: a placed record whose markup holds a form of its own, or a
 * form bound to a handler that declares no fields (a declared form's own block plants them).
 */
function mayLackDefences(tree: ElementTree, context: EmitContext): boolean {
  const registry = context.options.snippets ?? {};
  for (const element of pageElements(tree).values()) {
    if (element.type === 'form' && !hasDeclaredFields(element) && boundHandlerEndpoint(element, context) !== null) {
      return true;
    }
    if (element.type !== 'snippet' || typeof element.snippetId !== 'string') continue;
    const record = hasOwn(registry, element.snippetId) ? registry[element.snippetId] : undefined;
    const html: unknown = record?.code_blocks?.html_code;
    if (typeof html === 'string' && /<form[\s>]/i.test(html)) return true;
  }
  return false;
}

const INDENTED_DEFENCES = DEFENCE_LINES.map((line) => `  ${line}`).join('\n');

/**
 * One block that plants the honeypot and the server stamp in every POST form of the page whose action is
 * one of the handler addresses, unless it has them already. A form a script resets after a sent message
 * asks for a fresh stamp, since the one it carried was spent.
 */
export function defenceBlocks(tree: ElementTree, context: EmitContext): string[] {
  if (!mayLackDefences(tree, context)) return [];
  const addresses = postAddresses(tree, context);
  if (addresses.length === 0) return [];
  const stampUrl = `${context.rootPrefix}${FORM_STAMP_ROUTE.slice(1)}`;
  const targets = addresses.map((address) => jsString(fromRoot(address, context.rootPrefix))).join(', ');
  return [
    [
      "// forms the site's handlers answer: the defence fields the runtime checks, in each form that lacks them.",
      '(function () {',
      `  const defenceNames = [${JSON.stringify(HONEYPOT_FIELD)}, ${JSON.stringify(TIMING_FIELD)}];`,
      `  const stampUrl = ${jsString(stampUrl)};`,
      `  const targets = [${targets}].map(function (address) { return new URL(address, document.baseURI).href; });`,
      INDENTED_DEFENCES,
      "  for (const form of document.querySelectorAll('form')) {",
      "    if ((form.getAttribute('method') || '').toUpperCase() !== 'POST') { continue; }",
      '    if (form.elements.namedItem(defenceNames[0]) !== null) { continue; }',
      "    const action = new URL(form.getAttribute('action') || '', document.baseURI).href;",
      '    if (targets.indexOf(action) < 0) { continue; }',
      '    const renew = mxPlantDefences(form, defenceNames, stampUrl);',
      "    form.addEventListener('reset', function () { window.setTimeout(renew, 0); });",
      '  }',
      '})();',
    ].join('\n'),
  ];
}
