// How the bindings' sentences name an element: its alias when it has one, else its id (also for an element
// that is no longer on the page).

import { pageElements } from '../../bindings';
import type { ElementTree } from '../../ir/types';

export function elementName(tree: ElementTree, id: string): string {
  const name: unknown = pageElements(tree).get(id)?.name;
  return typeof name === 'string' && name.trim() !== '' ? name : id;
}

/** The element's type, or text when it is not on the page. */
export function elementTypeOf(tree: ElementTree, id: string): string {
  const type: unknown = pageElements(tree).get(id)?.type;
  return typeof type === 'string' ? type : 'text';
}
