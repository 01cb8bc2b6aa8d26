// Saving a capture or an authored element: the save rules are enforced here whatever route the record came
// by, then the record is stored among the user's own snippets and registered with the project store, so it
// can be placed at once without a restart.

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { projectStore } from '../../store/projectStore';
import { isSnippetRecord } from '../../store/userSnippetRecord';
import { saveUserSnippet, type UserSnippetWrite } from '../../store/userSnippets';
import { captureInputProblems, checkSavable } from './drafts';

function lowerFirst(sentence: string): string {
  return sentence.charAt(0).toLowerCase() + sentence.slice(1);
}

export function saveIntoLibrary(record: SnippetV2): UserSnippetWrite {
  const refused = [...checkSavable(record).reasons, ...captureInputProblems(record)];
  if (refused.length > 0) return { saved: false, reason: refused.map(lowerFirst).join(' ') };
  const outcome = saveUserSnippet(record);
  // Registered even when the store did not keep it: the element works in this session either way.
  if (isSnippetRecord(record)) projectStore.getState().registerSnippet(record);
  return outcome;
}
