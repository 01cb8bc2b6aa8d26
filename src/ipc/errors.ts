// Failures reach callers as Error objects whose message is the sentence to
// show. The host already words its refusals for the user, so its text is
// kept exactly as it arrived.

/** The sentence a failure carries, whatever shape the failure took. */
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'object' && reason !== null) {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      return JSON.stringify(reason);
    } catch {
      return String(reason);
    }
  }
  return String(reason);
}

/** An Error carrying the failure's text unchanged as its message. */
export function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(failureText(reason));
}
