// The curated connection functions for a pair of element types, as the model is shown them.

import { curatedActionsFor } from '../../bindings/curated';
import type { SnippetRegistry } from '../../corpus/snippetRecord';

export interface BindingCandidate {
  id: string;
  name: string;
  description: string;
  score: number;
  validated: boolean;
}

export function bindingCandidatesOf(
  registry: SnippetRegistry,
  triggerType: string,
  targetType: string,
): BindingCandidate[] {
  return curatedActionsFor(Object.values(registry), triggerType, targetType).map((action) => ({
    id: action.snippet.id,
    name: action.snippet.name,
    description: action.snippet.description,
    score: action.score,
    validated: action.validated,
  }));
}
