// The store's actions, every one built from its record in the table.

import type { StoreContext } from '../context';
import type { ProjectStoreActions } from '../types';
import { bindAction } from './apply';
import type { ActionRecord } from './record';
import { ACTIONS, type TableActions } from './table';

export function bindTable(ctx: StoreContext): ProjectStoreActions {
  const bound: Record<string, unknown> = {};
  for (const [name, record] of Object.entries(ACTIONS))
    bound[name] = bindAction(ctx, record as ActionRecord<unknown[], unknown>);
  return bound as TableActions;
}
