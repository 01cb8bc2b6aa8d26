// Licence texts as plain paragraphs: the About screen reads a Markdown subset without code blocks. A line
// that would read as a heading, list item or rule is kept as text by a leading non-breaking space.
export function plainLicence(text) {
  return text
    .replace(/\r/g, '')
    .split('\n')
    .map((line) => line.trim())
    .map((line) => (/^(#|[-*_]|\d+\.\s)/.test(line) ? `\u00a0${line}` : line))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
