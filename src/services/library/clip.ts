// Outside text shown in the narrow rail is cut to a length the window can lay out at once: a record may carry
// a name or a description of megabytes, and laying that out would stop the editor.

export const CARD_NAME_MAX = 120;
export const CARD_DESCRIPTION_MAX = 300;
export const DETAIL_NAME_MAX = 200;
export const DETAIL_DESCRIPTION_MAX = 2000;

export interface Clipped {
  text: string;
  cut: boolean;
  length: number;
}

export function clip(value: unknown, max: number): Clipped {
  const text = typeof value === 'string' ? value : '';
  if (text.length <= max) return { text, cut: false, length: text.length };
  return { text: `${text.slice(0, max)}…`, cut: true, length: text.length };
}

const count = (n: number) => n.toLocaleString('en-GB');

/** The sentence under a cut text: "The name is cut at 200 of its 10,009 characters." */
export function cutSentence(what: string, clipped: Clipped, max: number): string {
  return `The ${what} is cut at ${count(max)} of its ${count(clipped.length)} characters.`;
}
