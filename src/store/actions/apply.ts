// How the store applies an action record: the record runs on the committed state, outside any draft, and its
// answer goes through the commit door with the record's capture policy. A refusal changes nothing.

import { commitActive, loadActive, setActiveTree, stampPage, type StoreContext } from '../context';
import type { ProjectStoreState } from '../types';
import { isRefusal, type ActionRecord, type ActionView } from './record';

export function viewOf(state: ProjectStoreState): ActionView {
  return { tree: state.tree, site: state.site, activePageId: state.activePageId, selection: state.selection, snippets: state.snippets };
}

/** The store's action for a record: same arguments, same answer. */
export function bindAction<A extends unknown[], R>(ctx: StoreContext, record: ActionRecord<A, R>): (...args: A) => R {
  return (...args: A): R => {
    const answer = record.run(viewOf(ctx.get()), ...args);
    if (isRefusal(answer)) return answer.result;
    ctx.update((draft, state) => {
      if (record.capture === 'load') {
        loadActive(draft, state, answer.tree);
      } else if (record.capture === 'step') {
        const changed = commitActive(draft, state, answer.tree);
        if (changed && answer.selection !== undefined) draft.selection = [...answer.selection];
      } else if (answer.tree !== state.tree) {
        // A change the document volunteers is no user action: no step, no count.
        setActiveTree(draft, state, answer.tree);
        stampPage(draft, state.activePageId);
      }
    });
    return answer.result;
  };
}
