// A record's data slot: the file it ships beside a page, under which name, rendered with which values.

import { isPlainRecord } from '../ir/own';
import type { SnippetV2 } from './snippetRecord';
import { render, snippetDefaultsContext, type TemplateScalar } from './templateLanguage';

/** The declared data file name when it is not blank (used as written), else the id and ".json". */
export function dataFileName(record: SnippetV2): string {
  const declared: unknown = record.data_file_name;
  if (typeof declared === 'string' && declared.trim() !== '') return declared;
  return `${record.id}.json`;
}

/** Only a ".json" file must parse as JSON; any other data file is free text (".htaccess", "robots.txt"). */
export function dataFileIsJson(fileName: string): boolean {
  return fileName.toLowerCase().endsWith('.json');
}

/**
 * The content rendered as plain text with the record's defaults, overlaid by the placement's own values;
 * when it does not render the content is answered unchanged, so a missing value stays visible.
 */
export function renderDataContent(
  record: SnippetV2,
  content: string,
  overrides: Readonly<Record<string, TemplateScalar>> = {},
): string {
  const context = snippetDefaultsContext(record);
  const parameters: Record<string, TemplateScalar> = { ...context.parameters };
  if (isPlainRecord(overrides)) {
    for (const name of Object.keys(overrides)) {
      Object.defineProperty(parameters, name, {
        value: overrides[name],
        writable: true,
        enumerable: true,
        configurable: true,
      });
    }
  }
  try {
    return render(content, { ...context, parameters }, 'text').text;
  } catch {
    return content;
  }
}
