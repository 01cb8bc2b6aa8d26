// The one failure shape of the models and the store: every outcome carries `refused`, the sentence a user
// reads when the operation did not happen, or the empty string when it did. Never null, never thrown for
// outside data.

export interface Refusable {
  /** The empty string when the operation went through, else a sentence a user can read. */
  refused: string;
}

/** The `refused` of an outcome that went through. */
export const NOT_REFUSED = '';

/** Whether the outcome was refused. */
export function isRefused(outcome: Refusable): boolean {
  return outcome.refused !== NOT_REFUSED;
}

/** A value read or made, or the sentence why there is none. */
export type Answer<K extends string, T> =
  ({ [key in K]: T } & { refused: typeof NOT_REFUSED }) | ({ [key in K]: null } & { refused: string });
