// How much of the context budget a turn used, and how many slices went in or were left out.

import { budgetLineText } from '../../llm/context/assemble';
import type { ContextSlice } from '../../llm/context/types';

export function ContextBudgetLine({ slices, maxTokens }: { slices: readonly ContextSlice[]; maxTokens: number }) {
  return <p className="chat-budget">{budgetLineText(slices, maxTokens)}</p>;
}
