// Joining the large pieces of a page's markup and stylesheet. The pieces are themselves built by
// concatenation, and Array.prototype.join copies each of them flat before it copies them again into its
// answer; adding them one after another keeps the pieces as they are until the whole text is read, which on
// a page of thousands of elements is several times faster. The bytes are join's bytes.

/** The parts that are not empty, joined by line feeds. */
export function joinNonEmptyLines(parts: readonly string[]): string {
  let text = '';
  for (const part of parts) {
    if (part === '') continue;
    text = text === '' ? part : `${text}\n${part}`;
  }
  return text;
}
