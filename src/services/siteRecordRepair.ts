// A stored site record the host would refuse loads all the same, but no save of the site record would
// reach the disk until it is mended. The load names each page whose file name is the cause (a name another
// page already has, or one that is not a plain file name) and offers a free file name for it; whatever else
// the host would refuse is said in its own sentence.

import { isPlainFileName, siteRecordIssue } from '../ir/siteRecordCheck';
import type { PageId, Site } from '../ir/types';
import { freeFileName } from '../store/actions/pageActions';

export interface FileNameRepair {
  pageId: PageId;
  pageName: string;
  fileName: string;
  /** A plain file name no other page holds or writes. */
  suggested: string;
}

const quoted = (text: string) => `“${text}”`;

/** The repairs, in page order: a later page of a repeated file name, and every page whose name is not plain. */
export function fileNameRepairs(site: Site): FileNameRepair[] {
  const repairs: FileNameRepair[] = [];
  let working: Site = site;
  const seen = new Set<string>();
  site.pages.forEach((page, index) => {
    const fileName = typeof page.fileName === 'string' ? page.fileName : '';
    const bad = !isPlainFileName(fileName) || seen.has(fileName);
    seen.add(fileName);
    if (!bad) return;
    const suggested = freeFileName(working, String(page.name ?? page.id));
    repairs.push({ pageId: page.id, pageName: String(page.name), fileName, suggested });
    const pages = working.pages.slice();
    pages[index] = { ...pages[index], fileName: suggested };
    working = { ...working, pages };
  });
  return repairs;
}

export function repairSentence(repair: FileNameRepair): string {
  const why = isPlainFileName(repair.fileName)
    ? 'which another page of this site already has'
    : 'which is not a plain file name (it must not be empty, begin with a dot, or hold a slash, a backslash, ".." or a control character)';
  return `The page ${quoted(repair.pageName)} has the file name ${JSON.stringify(repair.fileName)}, ${why}, so changes to the pages, tokens and routes cannot be saved. Rename its file to ${quoted(repair.suggested)} to save the site again.`;
}

export const STORED_RECORD_REFUSED =
  'The site record as stored would be refused when it is next saved, so changes to the pages, tokens and routes are not written until it is mended:';

/** What the load reports of a stored record the host would refuse: the repairs, and the sentences to show. */
export function storedRecordProblems(parsed: unknown, site: Site): { repairs: FileNameRepair[]; issues: string[] } {
  if (siteRecordIssue(parsed) === null) return { repairs: [], issues: [] };
  const repairs = Array.isArray(site.pages) ? fileNameRepairs(site) : [];
  const issues = repairs.map(repairSentence);
  let mended: Site = site;
  for (const repair of repairs) {
    mended = {
      ...mended,
      pages: mended.pages.map((page) => (page.id === repair.pageId ? { ...page, fileName: repair.suggested } : page)),
    };
  }
  const left = siteRecordIssue(JSON.parse(JSON.stringify(mended)));
  if (left !== null) issues.push(`${STORED_RECORD_REFUSED} ${left}`);
  return { repairs, issues };
}
