// The model's route of the action menu: one call to the configured provider, its answer read as suggestions
// that only ever name library records. Without a provider the route says so and names the routes that work;
// a call that fails answers its reason instead of leaving the menu waiting.

import {
  chatQuestionFor,
  failedOutcome,
  readSuggestions,
  SUGGESTION_FEATURE,
  SUGGESTION_SYSTEM_PROMPT,
  suggestionUserMessage,
  unconfiguredOutcome,
  type SuggestionOutcome,
  type SuggestionRequest,
} from '../../bindings';
import {
  complete,
  getActiveProvider,
  isProviderReady,
  type CompleteOptions,
  type CompleteResult,
} from '../../providers';

export interface ModelDoor {
  ready(): boolean;
  complete(options: CompleteOptions): Promise<CompleteResult>;
}

const DEFAULT_DOOR: ModelDoor = {
  ready: () => isProviderReady() && getActiveProvider() !== null,
  complete,
};

export async function suggestFromModel(
  request: SuggestionRequest,
  libraryActions: readonly string[],
  door: ModelDoor = DEFAULT_DOOR,
): Promise<SuggestionOutcome> {
  if (!door.ready()) return unconfiguredOutcome(request);
  let result: CompleteResult;
  try {
    result = await door.complete({
      projectId: 'default',
      feature: SUGGESTION_FEATURE,
      messages: [
        { role: 'system', content: SUGGESTION_SYSTEM_PROMPT },
        { role: 'user', content: suggestionUserMessage(request, libraryActions) },
      ],
    });
  } catch (error) {
    return failedOutcome(error instanceof Error ? error.message : String(error));
  }
  if (result.stopReason === 'no-provider') return unconfiguredOutcome(request);
  return readSuggestions(result.text);
}

/** The question as the chat would receive it; the chat answers in prose and binds nothing. */
export function askChatAboutConnection(request: SuggestionRequest): string {
  return chatQuestionFor(request);
}
