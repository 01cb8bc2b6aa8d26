// Booking the tokens of one call to the project's spend, read fresh at booking time so two calls in flight
// never overwrite each other's spend.

import { readProviderSettings, recordCost, writeProviderSettings } from './settings';

export interface UsageOptions {
  model?: string;
  feature?: string;
  cachedInputTokens?: number;
  /** The booking time as ISO text; the current time when absent. */
  now?: () => string;
}

export function recordUsage(
  projectId: string,
  providerId: string,
  inputTokens: number,
  outputTokens: number,
  options: UsageOptions = {},
): void {
  // A call without counts books nothing: its answer carries the host's unmetered notice.
  if (inputTokens === 0 && outputTokens === 0) return;
  const now = options.now ?? (() => new Date().toISOString());
  const settings = recordCost(
    readProviderSettings(),
    projectId,
    providerId,
    inputTokens,
    outputTokens,
    now,
    options.model ?? '',
    {
      feature: options.feature ?? '',
      cachedInputTokens: options.cachedInputTokens,
    },
  );
  writeProviderSettings(settings);
}
