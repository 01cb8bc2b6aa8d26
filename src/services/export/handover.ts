// The handover: what is still to do on the host, and the README that says what the export wrote.
import type { SiteFilePlan } from './siteFiles';

export const NO_CONTROL_SENTENCE =
  'This application does not control the deployment. It wrote the files and, when you deploy, it uploads them; what your hosting provider does with them — the PHP version, the domain, the database, the mail settings — is something you set on the host yourself, and nothing here can check it for you.';

export interface HandoverFacts {
  siteName: string;
  publicAddress: string | null;
  hostFolder: string | null;
  hasHandler: boolean;
  deployed: boolean;
  databaseProvisioned: boolean;
  ticked: readonly string[];
}

export interface HandoverStep {
  id: string;
  label: string;
  detail: string;
  done: boolean;
  ticked: boolean;
}

export interface CompanionFile {
  fileName: string;
  reason: string;
}

export function handoverSteps(facts: HandoverFacts): HandoverStep[] {
  const step = (id: string, label: string, detail: string, done: boolean): HandoverStep => ({
    id,
    label,
    detail,
    done,
    ticked: facts.ticked.includes(id),
  });
  const steps = [
    step(
      'point-domain',
      "Point the domain at the folder the site's files are in.",
      "A shared host binds a domain to a folder rather than to the hosting root, so the domain has to be pointed at the folder above. The application cannot check that it is: the binding is the provider's own setting, and nothing here can read it back.",
      false,
    ),
  ];
  if (facts.hasHandler) {
    steps.push(
      step(
        'php-version',
        'Confirm the host runs PHP 8.3 or later.',
        "The site's forms are answered by PHP, and the provider's PHP version decides whether they run at all. The application ships a runtime of its own for the parts it runs, but the host runs the one the provider installed.",
        false,
      ),
      step(
        'database',
        "Create the database and the user the site's connection needs.",
        "The site's handler writes to a database. The application can create the tables once the database exists, but the database itself and the account that reaches it are the provider's to grant.",
        facts.databaseProvisioned,
      ),
      // The runtime reads its connection from the server's environment only; mx-config.php holds none of it
      // and is replaced by the next export.
      step(
        'connection',
        "Set the database connection in the host's environment.",
        "The site's handler reads its connection from the server's environment: MX_DB_HOST, MX_DB_PORT, MX_DB_NAME, MX_DB_USER and MX_DB_PASSWORD for a MySQL database, and MX_PRIVATE_DIR for the private folder that keeps a SQLite database and the form defences' state (best outside the web root). Set them in the provider's control panel or the server's configuration, not in mx-config.php: that file never holds them, and the next export replaces it. The password is never in the site record: it is held in the operating system's keychain and has to reach the host by hand.",
        false,
      ),
    );
  }
  steps.push(
    step(
      'upload',
      "Upload the site's files to the host.",
      'The export writes the files into a folder on this machine; the deploy panel uploads them. Either way the files have to arrive in the folder the domain points at, or the domain has to point at the folder they are in.',
      facts.deployed,
    ),
  );
  return steps;
}

export function readmeText(
  facts: HandoverFacts,
  files: readonly SiteFilePlan[],
  companions: readonly CompanionFile[],
  images: readonly CompanionFile[],
): string {
  const title = `Marlix! handover — ${facts.siteName}`;
  const lines = [title, '='.repeat([...title].length), ''];
  const label = (name: string) => name.padEnd(16, ' ');
  lines.push(
    `${label('Site name')}: ${facts.siteName}`,
    `${label('Public address')}: ${facts.publicAddress ?? '(not set — the site has no public address yet)'}`,
    `${label('Host folder')}: ${facts.hostFolder ?? '(not set — the folder the provider requires is yours to say)'}`,
    '',
    'WHAT THE APPLICATION WROTE',
    '-'.repeat(24),
  );
  if (files.length === 0) lines.push('No site-wide files were written for this site.');
  for (const file of files) {
    lines.push('');
    if (file.state === 'turned-off') {
      lines.push(`${file.fileName} — turned off for this site, so it was not written.`, `  ${file.reason}`);
    } else if (file.state === 'not-applicable' || file.state === 'not-written') {
      lines.push(`${file.fileName} — not written.`, `  ${file.detail ?? file.reason}`);
    } else {
      lines.push(
        `${file.fileName} — ${file.reason}`,
        file.removable
          ? '  You can delete this file without breaking the site.'
          : '  The site needs this file: deleting it breaks the forms that post to it.',
      );
    }
  }
  if (companions.length > 0) {
    lines.push('', 'The placed records declare these files as well, and the export writes them beside the ones above:');
    for (const c of companions) lines.push(`${c.fileName} — ${c.reason}`);
  }
  if (images.length > 0) {
    lines.push(
      '',
      'The site’s pages reference these project images, and the export writes them beside the site’s own files:',
    );
    for (const c of images) lines.push(`${c.fileName} — ${c.reason}`);
  }
  lines.push('', 'WHAT IS STILL TO DO ON THE HOST', '-'.repeat(29));
  handoverSteps(facts).forEach((step, index) => {
    lines.push(`${step.done || step.ticked ? '[x]' : '[ ]'} ${index + 1}. ${step.label}`, `    ${step.detail}`);
  });
  lines.push('', NO_CONTROL_SENTENCE);
  return `${lines.join('\n')}\n`;
}
